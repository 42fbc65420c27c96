/*
 * Lets the user choose a country and passes it on, with its currency code, to the registration
 * form. The chosen index of the drop-down is the only state: it enables the button and is tested
 * again before leaving. The button and the Return key both end in continueToRegistration(), which
 * builds the arguments and pushes the next screen.
 */
#include "features/auth/country_selection_screen.h"

#include "core/data/country_data.h"
#include "ui/navigator.h"
#include "ui/searchable_drop_down.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CountrySelectionScreen::CountrySelectionScreen(const QString& categoryKey, QWidget* parent)
    : QWidget(parent),
      m_categoryKey(categoryKey),
      m_countries(new SearchableDropDown(this)),
      m_continue(new QPushButton(tr("Continue"), this)) {
    setObjectName(QStringLiteral("countrySelectionScreen"));
    setWindowTitle(tr("Select Your Country"));

    auto* heading = new QLabel(tr("Search or select your business country"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSize(16);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setWordWrap(true);

    auto* caption = new QLabel(tr("Country"), this);
    caption->setBuddy(m_countries);
    m_countries->setObjectName(QStringLiteral("countryDropDown"));
    m_countries->setAccessibleName(tr("Country"));
    m_countries->addItems(CountryData::names());
    m_countries->setPlaceholderText(tr("Please select a country"));
    m_countries->setSearchPlaceholderText(tr("Search country"));
    // A combo box selects its first entry when items are added to an empty list. Resetting the
    // index shows the placeholder and makes the user choose, instead of silently accepting the
    // first country.
    m_countries->setCurrentIndex(-1);
    m_countries->setMinimumHeight(36);

    m_continue->setObjectName(QStringLiteral("continueButton"));
    // The index was reset before the signal below is connected, so the starting state has to be
    // set by hand.
    m_continue->setEnabled(false);
    connect(m_countries, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_continue->setEnabled(index >= 0); });
    // With auto-default on, a focused button reacts to Return as well as to Space.
    m_continue->setAutoDefault(true);
    // After choosing, Return goes on.
    connect(m_countries, &SearchableDropDown::itemChosen, m_continue, [this] { m_continue->setFocus(); });
    connect(m_continue, &QPushButton::clicked, this, &CountrySelectionScreen::continueToRegistration);

    auto* column = new QWidget(this);
    column->setMaximumWidth(560);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(heading);
    columnLayout->addSpacing(16);
    columnLayout->addWidget(caption);
    columnLayout->addWidget(m_countries);
    columnLayout->addSpacing(24);
    columnLayout->addWidget(m_continue);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(column, 100);
    centred->addStretch(1);
    layout->addLayout(centred);
    layout->addStretch();
}

// Being static and free of widget state, this can be called without a screen. The name and the
// currency come from the same table row, so they always belong together.
QVariantMap CountrySelectionScreen::registrationArguments(const QString& categoryKey,
                                                          const QString& countryName) {
    const QList<CountryData::Country>& table = CountryData::countries();
    // An unknown name falls back to the first row of the table. The fallback is evaluated even
    // when the name is found, so the table must never be empty.
    const CountryData::Country row = CountryData::findByName(countryName).value_or(table.first());
    return {{QStringLiteral("category"), categoryKey},
            {QStringLiteral("country"), row.name},
            {QStringLiteral("currencyCode"), row.currency}};
}

// Receives Return when the focused child has not handled it. Other keys go to the base class.
void CountrySelectionScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        continueToRegistration();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CountrySelectionScreen::continueToRegistration() {
    // The key handler gets here without passing through the button, so its disabled state gives no
    // protection. Without this test, Return with nothing chosen would look up an empty name.
    if (m_countries->currentIndex() < 0) return;
    Navigator::of(this)->pushNamed(QStringLiteral("/register"),
                                   registrationArguments(m_categoryKey, m_countries->currentText()));
}
