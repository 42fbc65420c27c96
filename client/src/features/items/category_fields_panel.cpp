/*
 * Draws the inputs of one business category as rows of a form and writes what the user enters into
 * m_values. rebuild() throws the rows away and draws those that isShown() allows for the current
 * values, so m_values is the lasting state and the widgets are only a view of it. Each checked
 * field registers a function in m_checks under the name of its error label; validate() runs them
 * all, and recheck() refreshes a label that already shows. A choice that affects other fields
 * stores its value first and then asks for a deferred redraw. Inputs and labels are found again by
 * object name, so those names must stay unique within the panel.
 */
#include "features/items/category_fields_panel.h"

#include "ui/busy_spinner.h"
#include "ui/date_field.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using namespace CategoryFields;

namespace {

const QString kChoosePlaceholder = QStringLiteral("Select");

// How a choice's stored value is shown: the item type is kept in lower case.
QString shownOption(const Field& field, const QString& stored) {
    // Other kinds are stored exactly as shown. For an item type, an option "Bottle" would be
    // stored as "bottle" and is found again by comparing in lower case; a value that fits no
    // option gives an empty text, which selects nothing.
    if (field.kind != Kind::ItemType) return stored;
    for (const QString& option : field.options)
        if (option.toLower() == stored) return option;
    return {};
}

}  // namespace

// The first rebuild() needs both m_values and m_form, so it comes last.
CategoryFieldsPanel::CategoryFieldsPanel(QString category, Values values, QWidget* parent)
    : QWidget(parent), m_category(std::move(category)), m_values(std::move(values)) {
    setObjectName(QStringLiteral("categoryFieldsPanel"));
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    rebuild();
}

// The bottles matter to the drawn form only while the item type is a shot. Otherwise the flag is
// just kept, and the redraw that follows a change of item type picks it up.
void CategoryFieldsPanel::setBottlesLoading(bool loading) {
    m_bottlesLoading = loading;
    if (m_values.itemType == kShot) redrawKeepingFocus({});
}

// May be called before setBottlesLoading(false). Both calls only queue a redraw, so when they are
// made together each redraw already sees the new list and the cleared flag.
void CategoryFieldsPanel::setBottleItems(const QList<BackendRecord>& bottles) {
    m_bottles = bottles;
    if (m_values.itemType == kShot) redrawKeepingFocus({});
}

// removeRow() deletes the widgets of the row at once, so a later findChild() cannot return an old
// input of the same name. The checks go too, as they belong to fields that may no longer be shown.
void CategoryFieldsPanel::rebuild() {
    while (m_form->rowCount() > 0) m_form->removeRow(0);
    m_checks.clear();
    const QList<Field> fields = fieldsOf(m_category);
    if (fields.isEmpty()) {
        auto* none = new QLabel(tr("No custom fields available."), this);
        none->setObjectName(QStringLiteral("noCustomFieldsText"));
        m_form->addRow(none);
        return;
    }
    for (const Field& field : fields)
        if (isShown(field, m_values)) addField(field);
    // After a first validate(), the new error labels start hidden; running the checks again brings
    // back the messages and also marks fields that have just appeared.
    if (m_validated) validate();
}

void CategoryFieldsPanel::redrawKeepingFocus(const QString& focusedName) {
    // Later: the change may come from a signal of a widget that the redraw deletes.
    QPointer<CategoryFieldsPanel> self(this);
    // A zero timer runs once control is back in the event loop, after the signal handler of the
    // old widget has finished. The new widget has the same object name as the deleted one, which
    // is how the focus finds it.
    QTimer::singleShot(0, this, [self, focusedName] {
        if (!self) return;
        self->rebuild();
        if (focusedName.isEmpty()) return;
        if (auto* widget = self->findChild<QWidget*>(focusedName)) widget->setFocus(Qt::OtherFocusReason);
    });
}

// Draws one field with its current value and, where it has one, its check. Lambdas take the key or
// the field by copy, because the list that rebuild() walks is gone by the time they run.
void CategoryFieldsPanel::addField(const Field& field) {
    switch (field.kind) {
        case Kind::Heading: {
            auto* heading = new QLabel(field.label, this);
            QFont font = heading->font();
            font.setBold(true);
            heading->setFont(font);
            m_form->addRow(heading);
            return;
        }
        case Kind::Text:
        case Kind::Number:
            addLineEdit(QStringLiteral("field_") + field.key, field.label, m_values.texts.value(field.key),
                        [this, key = field.key](const QString& text) { m_values.texts.insert(key, text); });
            if (field.kind == Kind::Number)
                findChild<QLineEdit*>(QStringLiteral("field_") + field.key)
                    ->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // Reads m_values when called, not now, so it judges the latest input. The storing
            // function must therefore run before the check.
            m_checks.insert(QStringLiteral("error_") + field.key,
                            [this, field] { return problemOf(field, m_values); });
            addErrorLabel(QStringLiteral("error_") + field.key);
            return;
        case Kind::Choice:
            addChoice(
                field, field.options, m_values.texts.value(field.key),
                [this, key = field.key](const QString& option) { m_values.texts.insert(key, option); },
                false);
            return;
        case Kind::Date: {
            auto* date = new DateField(this);
            date->setObjectName(QStringLiteral("field_expiry_date"));
            date->setPlaceholderText(tr("Tap to select"));
            date->setDateRange(QDate(2020, 1, 1), QDate(2030, 1, 1));
            date->setDate(m_values.date);
            // Connected after setDate(), so that drawing the stored date does not emit
            // valuesChanged().
            connect(date, &DateField::dateChanged, this, [this](QDate chosen) {
                m_values.date = chosen;
                Q_EMIT valuesChanged();
            });
            m_form->addRow(field.label, date);
            return;
        }
        case Kind::ClothingType:
            addChoice(
                field, field.options, m_values.clothingType,
                [this](const QString& option) {
                    // Compared before the new type is stored. Choosing the same type again keeps
                    // the text already specified; another type drops it.
                    if (option != m_values.clothingType) m_values.clothingSpecify.clear();
                    m_values.clothingType = option;
                },
                true);
            // The extra row exists only while "others" is the chosen type, which is why this
            // choice redraws the panel.
            if (m_values.clothingType == kOthers)
                addSpecify(field, tr("Specify clothing type"), &m_values.clothingSpecify);
            return;
        case Kind::DrinkCategory:
            addChoice(
                field, field.options, m_values.drinkCategory,
                [this](const QString& option) {
                    // The drink types depend on the category, so a new category clears both the
                    // type and its specified text. Choosing the same category again must not lose
                    // them.
                    if (option == m_values.drinkCategory) return;
                    m_values.drinkCategory = option;
                    m_values.drinkType.clear();
                    m_values.drinkSpecify.clear();
                },
                true);
            return;
        case Kind::DrinkType:
            addChoice(
                field, field.options,
                field.options.contains(m_values.drinkType) ? m_values.drinkType : QString(),
                [this](const QString& option) {
                    // The specified text belongs to "others" alone, so it is dropped with any
                    // other type.
                    if (option != kOthers) m_values.drinkSpecify.clear();
                    m_values.drinkType = option;
                },
                true);
            if (m_values.drinkType == kOthers)
                addSpecify(field,
                           m_values.drinkCategory == kSoftDrink ? tr("Specify soft drink")
                                                                : tr("Specify hard liquor"),
                           &m_values.drinkSpecify);
            return;
        case Kind::ItemType:
            addChoice(
                field, field.options, shownOption(field, m_values.itemType),
                [this](const QString& option) {
                    // Kept in lower case, the form that shownOption() translates back. A changed
                    // item type also gives up the parent bottle chosen for the old one.
                    const QString kept = option.toLower();
                    if (kept != m_values.itemType) m_values.parentBottleId.clear();
                    m_values.itemType = kept;
                },
                true);
            return;
        case Kind::ShotsPerBottle:
            addLineEdit(QStringLiteral("field_shots_per_bottle"), field.label, m_values.shotsPerBottle,
                        [this](const QString& text) { m_values.shotsPerBottle = text; });
            findChild<QLineEdit*>(QStringLiteral("field_shots_per_bottle"))
                ->setInputMethodHints(Qt::ImhDigitsOnly);
            m_checks.insert(QStringLiteral("error_shots_per_bottle"),
                            [this, field] { return problemOf(field, m_values); });
            addErrorLabel(QStringLiteral("error_shots_per_bottle"));
            return;
        case Kind::ParentBottle:
            addParentBottle(field);
            return;
    }
}

void CategoryFieldsPanel::addChoice(const Field& field, const QStringList& shown, const QString& current,
                                    std::function<void(const QString&)> choose, bool redraws) {
    auto* combo = new QComboBox(this);
    const QString name = QStringLiteral("field_") + field.key;
    const QString errorName = QStringLiteral("error_") + field.key;
    combo->setObjectName(name);
    combo->setPlaceholderText(kChoosePlaceholder);
    combo->addItems(shown);
    // indexOf() gives -1 for a value that is not among the options, which leaves the placeholder
    // showing.
    combo->setCurrentIndex(shown.indexOf(current));
    m_form->addRow(field.label, combo);
    m_checks.insert(errorName, [this, field] { return problemOf(field, m_values); });
    addErrorLabel(errorName);
    // activated comes only from the user, so setting the index while drawing stores nothing. The
    // order matters: choose() updates m_values, the check reads it, listeners are told, and only
    // then is the redraw queued.
    connect(combo, &QComboBox::activated, this, [this, combo, choose, redraws, name, errorName](int index) {
        choose(combo->itemText(index));
        recheck(errorName, m_checks.value(errorName)());
        Q_EMIT valuesChanged();
        if (redraws) redrawKeepingFocus(name);
    });
}

void CategoryFieldsPanel::addLineEdit(const QString& objectName, const QString& label, const QString& text,
                                      std::function<void(const QString&)> store) {
    auto* input = new QLineEdit(text, this);
    input->setObjectName(objectName);
    m_form->addRow(label, input);
    const QString errorName = QString(objectName).replace(QStringLiteral("field_"), QStringLiteral("error_"));
    // textEdited is not emitted by setText(). The check is looked up at each edit because callers
    // register it after this call, and the contains() test matters because calling an empty
    // std::function throws.
    connect(input, &QLineEdit::textEdited, this, [this, store, errorName](const QString& typed) {
        store(typed);
        if (m_checks.contains(errorName)) recheck(errorName, m_checks.value(errorName)());
        Q_EMIT valuesChanged();
    });
}

// The pointer leads into m_values, which lives as long as the panel, so the lambdas stay valid
// when a redraw replaces the input.
void CategoryFieldsPanel::addSpecify(const Field& field, const QString& label, QString* text) {
    const QString name = QStringLiteral("specify_") + field.key;
    const QString errorName = QStringLiteral("error_specify_") + field.key;
    addLineEdit(name, label, *text, [text](const QString& typed) { *text = typed; });
    m_checks.insert(errorName, [text]() -> std::optional<QString> {
        if (text->trimmed().isEmpty()) return QStringLiteral("Required");
        return std::nullopt;
    });
    addErrorLabel(errorName);
    // addLineEdit derives the error name from "field_"; a specify text has its own.
    auto* input = findChild<QLineEdit*>(name);
    // Runs after the handler connected in addLineEdit(), as slots are called in the order of
    // connection, so *text already holds the new input.
    connect(input, &QLineEdit::textEdited, this,
            [this, errorName] { recheck(errorName, m_checks.value(errorName)()); });
}

void CategoryFieldsPanel::addParentBottle(const Field& field) {
    const QString errorName = QStringLiteral("error_parent_bottle_id");
    // Neither this state nor the empty list draws a choice or registers a check; a later redraw
    // replaces the row.
    if (m_bottlesLoading) {
        auto* spinner = new BusySpinner(20, this);
        spinner->setObjectName(QStringLiteral("parentBottleLoading"));
        m_form->addRow(field.label, spinner);
        return;
    }
    if (m_bottles.isEmpty()) {
        auto* none = new QLabel(tr("No bottle items available. Create a bottle first."), this);
        none->setObjectName(QStringLiteral("noBottleItemsText"));
        none->setWordWrap(true);
        m_form->addRow(field.label, none);
        return;
    }
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("field_parent_bottle_id"));
    combo->setPlaceholderText(kChoosePlaceholder);
    int current = -1;
    for (const BackendRecord& bottle : m_bottles) {
        // The count before adding is the index this bottle is about to get: the third bottle is
        // added at count 2.
        if (bottle.id() == m_values.parentBottleId) current = combo->count();
        combo->addItem(bottle.getString(QStringLiteral("name")), bottle.id());
    }
    combo->setCurrentIndex(current);
    m_form->addRow(field.label, combo);
    m_checks.insert(errorName, [this, field] { return problemOf(field, m_values); });
    addErrorLabel(errorName);
    connect(combo, &QComboBox::activated, this, [this, combo, errorName](int index) {
        m_values.parentBottleId = combo->itemData(index).toString();
        recheck(errorName, m_checks.value(errorName)());
        Q_EMIT valuesChanged();
    });
}

QLabel* CategoryFieldsPanel::addErrorLabel(const QString& objectName) {
    auto* error = new QLabel(this);
    error->setObjectName(objectName);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    error->hide();
    m_form->addRow(QString(), error);
    return error;
}

void CategoryFieldsPanel::recheck(const QString& errorName, std::optional<QString> problem) {
    auto* error = findChild<QLabel*>(errorName);
    // isHidden() is true only for a label hidden itself, not for one whose window is not on
    // screen. A field that has shown no problem yet stays quiet while the user is still typing.
    if (!error || error->isHidden()) return;
    error->setText(problem.value_or(QString()));
    error->setVisible(problem.has_value());
}

bool CategoryFieldsPanel::validate() {
    m_validated = true;
    bool ok = true;
    for (auto check = m_checks.cbegin(); check != m_checks.cend(); ++check) {
        // Evaluated before ok is consulted, so one failure does not stop the remaining labels from
        // being updated.
        const std::optional<QString> problem = check.value()();
        if (auto* error = findChild<QLabel*>(check.key())) {
            error->setText(problem.value_or(QString()));
            error->setVisible(problem.has_value());
        }
        ok = ok && !problem;
    }
    return ok;
}
