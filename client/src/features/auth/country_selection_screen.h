#pragma once

#include <QWidget>

class QPushButton;
class SearchableDropDown;

// The second step of registration: the business's country, which also gives its currency.
// Continue opens the registration form with the category, the country and its currency code.
//
// Object names: "countrySelectionScreen", "countryDropDown", "continueButton".
class CountrySelectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit CountrySelectionScreen(const QString& categoryKey, QWidget* parent = nullptr);

    // The arguments Continue hands to the registration form for a chosen country name.
    static QVariantMap registrationArguments(const QString& categoryKey, const QString& countryName);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void continueToRegistration();

    QString m_categoryKey;
    SearchableDropDown* m_countries;
    QPushButton* m_continue;
};
