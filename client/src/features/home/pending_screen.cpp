/*
 * Fills a widget with one centred bold label showing the title it is given, which also becomes the
 * window title; it holds no other content or controls.
 */
#include "features/home/pending_screen.h"

#include <QLabel>
#include <QVBoxLayout>

PendingScreen::PendingScreen(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pendingScreen"));
    setWindowTitle(title);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("pendingScreenTitle"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(20);
    font.setBold(true);
    label->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
