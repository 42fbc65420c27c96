#pragma once

#include <QWidget>

// A screen that only shows its title: stands in for a screen the application does not have yet.
//
// Object name: "pendingScreen"; the title label is "pendingScreenTitle".
class PendingScreen : public QWidget {
    Q_OBJECT

public:
    explicit PendingScreen(const QString& title, QWidget* parent = nullptr);
};
