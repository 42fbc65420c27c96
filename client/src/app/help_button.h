#pragma once

#include <QToolButton>

// The "Help" button of the title bars: opens the shop owner's guide over the window. It sits on
// every bar, so that the guide is one click away before signing in, for the administrator and for
// the staff member. `ink` colours its icon and text (white on the blue bars).
//
// Object name: "helpButton".
class HelpButton : public QToolButton {
    Q_OBJECT

public:
    explicit HelpButton(const QColor& ink, QWidget* parent = nullptr);
};
