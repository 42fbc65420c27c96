#include "core/async/next_emission.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

class Doorbell : public QObject {
    Q_OBJECT

public:
    void ring(int times) {
        for (int i = 0; i < times; ++i) Q_EMIT rang();
    }

Q_SIGNALS:
    void rang();
};

// Waits for the bell `rounds` times and notes every wake-up, with a pause between rounds, as a
// worker that takes a job and then works on it before it waits again.
QCoro::Task<void> answerTheDoor(Doorbell* bell, int rounds, QList<bool>* wakeUps) {
    for (int i = 0; i < rounds; ++i) {
        const bool rang = co_await nextEmission(bell, &Doorbell::rang, 200ms);
        wakeUps->append(rang);
        co_await QCoro::sleepFor(20ms);
    }
}

}  // namespace

class NextEmissionTest : public QObject {
    Q_OBJECT

private slots:
    void resumesOnceForEveryTurnOfTheLoop_data();
    void resumesOnceForEveryTurnOfTheLoop();
};

void NextEmissionTest::resumesOnceForEveryTurnOfTheLoop_data() {
    QTest::addColumn<int>("ringsAtOnce");
    QTest::addColumn<QList<bool>>("wakeUps");

    // Two rounds: the bell rings (or not) while the first round waits; the second round waits
    // for a bell that never comes and must see the time run out, not a left-over ring.
    QTest::newRow("one ring") << 1 << QList<bool>{true, false};
    QTest::newRow("three rings in one turn") << 3 << QList<bool>{true, false};
    QTest::newRow("no ring") << 0 << QList<bool>{false, false};
}

void NextEmissionTest::resumesOnceForEveryTurnOfTheLoop() {
    QFETCH(int, ringsAtOnce);
    QFETCH(QList<bool>, wakeUps);

    Doorbell bell;
    QList<bool> seen;
    bool done = false;
    [&]() -> QCoro::Task<void> {
        co_await answerTheDoor(&bell, 2, &seen);
        done = true;
    }();
    bell.ring(ringsAtOnce);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QCOMPARE(seen, wakeUps);
    // Nothing is left to resume the finished waiter.
    bell.ring(2);
    QTest::qWait(50);
    QCOMPARE(seen, wakeUps);
}

QTEST_GUILESS_MAIN(NextEmissionTest)
#include "next_emission_test.moc"
