/*
 * Checks attempt(), which takes a task, or a callable returning one, and gives an Outcome with
 * either the value or the captured error. The helper tasks succeed or throw after a short sleep,
 * and QCoro::waitFor() runs the event loop until the Outcome arrives. The tests then read that
 * Outcome through its different accessors.
 */
#include "core/async/attempt.h"
#include "core/errors/app_exception.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Each task suspends once before it ends, so its outcome travels through the event loop.
QCoro::Task<int> answerLater(int value) {
    co_await QCoro::sleepFor(1ms);
    co_return value;
}

QCoro::Task<int> failLater(QString message) {
    co_await QCoro::sleepFor(1ms);
    throw AppException(message);
}

// The task writes through the reference after its sleep, so the caller's variable must outlive it.
QCoro::Task<void> finishLater(bool& finished) {
    co_await QCoro::sleepFor(1ms);
    finished = true;
}

QCoro::Task<void> throwNonStandard() {
    co_await QCoro::sleepFor(1ms);
    // An int does not derive from std::exception, so there is no what() to take a text from.
    throw 42;
}

// Sets `gone` when it is destroyed.
struct LifetimeFlag {
    explicit LifetimeFlag(bool& gone) : m_gone(gone) {}
    ~LifetimeFlag() { m_gone = true; }
    bool& m_gone;
};

}  // namespace

class AttemptTest : public QObject {
    Q_OBJECT

private slots:
    void givesTheValueOrTheError();
    void capturesVoidTasksAndAnyError();
    void keepsTheStepsAliveUntilTheirTaskEnds();
};

void AttemptTest::givesTheValueOrTheError() {
    const Outcome<int> answered = QCoro::waitFor(attempt(answerLater(7)));
    QVERIFY(answered.ok());
    QCOMPARE(*answered, 7);
    QCOMPARE(answered.errorText(), QString());
    // With no error stored, asking for one by type gives a null result.
    QVERIFY(!answered.errorAs<AppException>());
    answered.rethrow();  // nothing to raise

    const Outcome<int> failed = QCoro::waitFor(attempt(failLater(QStringLiteral("Not enough stock"))));
    QVERIFY(!failed);
    QVERIFY(!failed.value);
    QCOMPARE(failed.errorText(), QStringLiteral("Not enough stock"));
    QCOMPARE(failed.errorAs<AppException>()->message(), QStringLiteral("Not enough stock"));
    // The type has to match: the stored AppException is not handed out as a std::runtime_error.
    QVERIFY(!failed.errorAs<std::runtime_error>());
    QVERIFY_THROWS_EXCEPTION(AppException, failed.rethrow());
}

void AttemptTest::capturesVoidTasksAndAnyError() {
    bool finished = false;
    const Outcome<void> done = QCoro::waitFor(attempt(finishLater(finished)));
    QVERIFY(done.ok());
    // A void task has no result, yet a filled value still marks its success.
    QVERIFY(done.value.has_value());
    QVERIFY(finished);

    const Outcome<void> odd = QCoro::waitFor(attempt(throwNonStandard()));
    QVERIFY(!odd);
    QCOMPARE(odd.errorText(), QStringLiteral("Unknown error"));
}

void AttemptTest::keepsTheStepsAliveUntilTheirTaskEnds() {
    bool closureGone = false;
    // A QCoro task starts running when it is called, so attempt() has already reached the first
    // sleep when it returns.
    QCoro::Task<Outcome<int>> running =
        attempt([guard = std::make_shared<LifetimeFlag>(closureGone)]() -> QCoro::Task<int> {
            const int first = co_await answerLater(2);
            co_return first + co_await answerLater(3);
        });
    // The first step is waiting now; the lambda holding its state must still be there.
    QVERIFY(!closureGone);
    // Both steps ran: 2 + 3 = 5.
    QCOMPARE(*QCoro::waitFor(std::move(running)), 5);

    const Outcome<int> failed = QCoro::waitFor(attempt([]() -> QCoro::Task<int> {
        co_await answerLater(1);
        // The first step has succeeded by now, so the error comes from a task that was already
        // resumed once.
        co_return co_await failLater(QStringLiteral("second step"));
    }));
    QCOMPARE(failed.errorText(), QStringLiteral("second step"));
}

// Creates a QCoreApplication without a GUI, whose event loop the sleeps and waitFor() need.
QTEST_GUILESS_MAIN(AttemptTest)
#include "attempt_test.moc"
