#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The device's share facility: hands a text with a subject to a destination the user picks
// (a printing app, the clipboard, a file, …), once or several times. Completes when the user is
// done with the sheet, giving whether the text went anywhere (false: closed without sending it);
// fails with an error carrying a message when a chosen destination could not take the text and
// none did.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;

    virtual QCoro::Task<bool> share(QString text, QString subject) = 0;
};
