/*
 * Puts a caption, a selectable text and a copy button in one row. The text label is the only place
 * the value is kept: setText() writes it, and text() and copy() read it back.
 */
#include "ui/copyable_text.h"

#include "ui/icons.h"
#include "ui/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

CopyableText::CopyableText(const QString& objectName, const QString& caption, const QString& copiedMessage,
                           QWidget* parent)
    : QWidget(parent),
      m_copiedMessage(copiedMessage),
      m_caption(new QLabel(caption, this)),
      m_text(new QLabel(this)),
      m_copy(new QToolButton(this)) {
    // A hidden widget takes no room in the layout, so without a caption the text starts at the
    // left edge.
    m_caption->setVisible(!caption.isEmpty());
    m_text->setObjectName(objectName);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_copy->setObjectName(objectName + QStringLiteral("CopyButton"));
    m_copy->setText(tr("Copy"));
    m_copy->setToolTip(tr("Copy to the clipboard"));
    m_copy->setIcon(Icons::named(Icon::Copy));
    m_copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy->setAutoRaise(true);
    connect(m_copy, &QToolButton::clicked, this, &CopyableText::copy);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_caption);
    layout->addWidget(m_text);
    layout->addWidget(m_copy);
}

void CopyableText::setText(const QString& text) {
    m_text->setText(text);
    // An empty text leaves nothing to copy, so the button stays disabled until a later call brings
    // some.
    m_copy->setEnabled(!text.isEmpty());
}

QString CopyableText::text() const {
    return m_text->text();
}

void CopyableText::setForeground(const QColor& color) {
    // Starts from the present palette, so the roles not set below keep their colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    // The application's style sheet colours labels and tool buttons; this one wins over it.
    setStyleSheet(QStringLiteral("QLabel, QToolButton { color: %1; }").arg(color.name()));
    // The icon is made anew in this colour, because the palette and style sheet colour the
    // button's text, not an icon already drawn.
    m_copy->setIcon(Icons::named(Icon::Copy, color));
}

void CopyableText::copy() {
    QGuiApplication::clipboard()->setText(m_text->text());
    SnackBar::show(this, m_copiedMessage);
}
