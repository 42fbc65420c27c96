/*
 * Builds a captioned input with a hidden message line under it, and drives that line from a
 * replaceable check. The validator answers with the message to show, so an empty answer both
 * passes the value and hides the line. The input's echo mode is the one record of whether a
 * password is hidden; the eye button reads it and flips it.
 */
#include "features/auth/form_field.h"

#include "ui/icons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

FormField::FormField(const QString& objectName, const QString& label, QWidget* parent)
    : QWidget(parent), m_input(new QLineEdit(this)), m_error(new QLabel(this)) {
    auto* caption = new QLabel(label, this);
    caption->setBuddy(m_input);
    m_input->setObjectName(objectName);
    m_input->setAccessibleName(label);
    m_input->setMinimumHeight(32);
    m_error->setObjectName(objectName + QStringLiteral("Error"));
    m_error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    m_error->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(m_input);
    layout->addWidget(m_error);
    setFocusProxy(m_input);
    // A message on show follows the text as it is corrected, rather than waiting for the next submit.
    connect(m_input, &QLineEdit::textEdited, this, [this] {
        // textEdited is not emitted by setText(), so filling the field from code leaves a message
        // as it was.
        if (m_error->isVisible()) validate();
    });
}

void FormField::makePassword() {
    // A second call would add another eye to the input.
    if (m_visibility) return;
    m_visibility = m_input->addAction(Icons::named(Icon::PasswordHidden), QLineEdit::TrailingPosition);
    m_visibility->setObjectName(m_input->objectName() + QStringLiteral("Visibility"));
    connect(m_visibility, &QAction::triggered, this, [this] { setTextHidden(!isTextHidden()); });
    // Comes after m_visibility is set, as setTextHidden() gives the icon and tooltip only to an
    // existing button.
    setTextHidden(true);
}

QString FormField::text() const {
    return m_input->text();
}

bool FormField::isTextHidden() const {
    return m_input->echoMode() == QLineEdit::Password;
}

void FormField::setTextHidden(bool hidden) {
    m_input->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (m_visibility) {
        m_visibility->setIcon(Icons::named(hidden ? Icon::PasswordHidden : Icon::PasswordShown));
        m_visibility->setToolTip(hidden ? tr("Show password") : tr("Hide password"));
    }
}

bool FormField::validate() {
    // Without a validator every value passes.
    const QString message = m_validator ? m_validator(text()) : QString();
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

QString FormField::errorText() const {
    return m_error->isVisible() ? m_error->text() : QString();
}

QString FormField::required(const QString& text) {
    return text.isEmpty() ? tr("Required") : QString();
}

QString FormField::validEmail(const QString& text) {
    return text.contains(QLatin1Char('@')) ? QString() : tr("Valid email required");
}

QString FormField::minimumEightCharacters(const QString& text) {
    // Nothing is trimmed, so blanks count: seven characters fail, eight pass.
    return text.size() < 8 ? tr("Password must be at least 8 characters") : QString();
}

bool validateAll(std::initializer_list<FormField*> fields) {
    bool allPassed = true;
    // validate() stands left of && so that it runs even after an earlier field has failed; the
    // other way round, the later fields would show no message.
    for (FormField* field : fields) allPassed = field->validate() && allPassed;
    return allPassed;
}
