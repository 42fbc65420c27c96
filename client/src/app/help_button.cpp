/*
 * A flat tool button that opens the user guide when clicked, with its icon and text drawn in the
 * colour given by the caller.
 */
#include "app/help_button.h"

#include "features/help/user_guide_dialog.h"
#include "ui/icons.h"

HelpButton::HelpButton(const QColor& ink, QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("helpButton"));
    setIcon(Icons::named(Icon::Help, ink));
    setIconSize({22, 22});
    setText(tr("Help"));
    setToolTip(tr("The ZANO POS guide (F1)"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    // Without focus, a click leaves the keyboard in the field being filled in.
    setFocusPolicy(Qt::NoFocus);
    QPalette inked = palette();
    inked.setColor(QPalette::ButtonText, ink);
    setPalette(inked);
    connect(this, &QToolButton::clicked, this, [this] { UserGuideDialog::showFor(this); });
}
