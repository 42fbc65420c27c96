#pragma once

#include "ui/badge_button.h"

struct AppContext;

// The app bar's sign of sales made on this device and not yet on the server: an icon with their
// number, hidden while none wait. The tooltip names the oldest; an administrator also sees there
// why the server refused any of them. Pressing it lists them (PendingSalesDialog). A waiting sale
// that reaches the server is announced ("Sale <receipt> is recorded").
//
// Object name: "pendingSalesButton".
class PendingSalesButton : public BadgeButton {
    Q_OBJECT

public:
    PendingSalesButton(AppContext& context, QWidget* parent = nullptr);

    // The text of the tooltip and of the message.
    QString summary() const;

private:
    void refresh();
    void showSummary();
    bool isAdmin() const;

    AppContext& m_context;
};
