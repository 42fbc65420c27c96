#pragma once

#include <QWidget>

// A screen that only shows its title: what a route, tab or tile without a screen of its own opens.
//
// Object name: "pendingScreen"; the title label is "pendingScreenTitle".
class PendingScreen : public QWidget {
    Q_OBJECT

public:
    explicit PendingScreen(const QString& title, QWidget* parent = nullptr);
};
