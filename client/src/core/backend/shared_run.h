#pragma once

#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>

// One run of an operation that callers arriving while it runs wait for instead of starting their
// own. The operation's owner keeps a shared pointer to the run while it is under way; waiters copy
// that pointer, so the run's outcome stays readable to them after the owner has let go of it.
class SharedRun : public QObject {
    Q_OBJECT

public:
    // Called by the owner once the operation has ended; `error` is empty on success.
    void finish(std::exception_ptr error) {
        m_error = std::move(error);
        m_finished = true;
        Q_EMIT finished();
    }

    // Completes when the run has ended; raises the run's error, if it had one.
    static QCoro::Task<void> wait(std::shared_ptr<SharedRun> run) {
        if (!run->m_finished) co_await qCoro(run.get(), &SharedRun::finished);
        if (run->m_error) std::rethrow_exception(run->m_error);
    }

Q_SIGNALS:
    void finished();

private:
    std::exception_ptr m_error;
    bool m_finished = false;
};
