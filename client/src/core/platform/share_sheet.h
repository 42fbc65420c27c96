#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The device's share facility: hands a text with a subject to a destination the user picks
// (a printing app, the clipboard, a file, …). Completes when the user is done with the sheet;
// fails with an error carrying a message when the chosen destination could not take the text.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;

    virtual QCoro::Task<> share(QString text, QString subject) = 0;
};

// Records every share and completes at once, or fails with a preset message.
class FakeShareSheet : public ShareSheet {
public:
    struct Share {
        QString text;
        QString subject;
    };

    QCoro::Task<> share(QString text, QString subject) override;

    // Every later share is recorded and then fails with AppException(message); an empty message
    // makes shares succeed again.
    void setFailure(QString message) { m_failure = std::move(message); }

    const QList<Share>& shares() const { return m_shares; }

private:
    QList<Share> m_shares;
    QString m_failure;
};
