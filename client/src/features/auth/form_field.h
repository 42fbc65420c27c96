#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;

// A labelled text input of a form: the label above, the input, and the validator's message below
// it. Validation runs only when the form asks (validate()), never while the user types.
//
// Object names: the input gets the name given; its message label "<name>Error" and, for a
// password field, its show/hide button "<name>Visibility".
class FormField : public QWidget {
    Q_OBJECT

public:
    // Answers the message to show, or empty text when the value passes.
    using Validator = std::function<QString(const QString& text)>;

    FormField(const QString& objectName, const QString& label, QWidget* parent = nullptr);

    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Hides the text behind dots and adds an eye button that shows or hides it again.
    void makePassword();

    QLineEdit* input() const { return m_input; }
    QString text() const;
    bool isTextHidden() const;

    // Runs the validator, shows or clears its message, and says whether the value passed.
    bool validate();
    QString errorText() const;

    // Validators of the forms.
    static QString required(const QString& text);
    static QString validEmail(const QString& text);
    static QString minimumEightCharacters(const QString& text);

private:
    void setTextHidden(bool hidden);

    QLineEdit* m_input;
    QLabel* m_error;
    QAction* m_visibility = nullptr;
    Validator m_validator;
};

// Validates every field (all of them, so each shows its message) and says whether all passed.
bool validateAll(std::initializer_list<FormField*> fields);
