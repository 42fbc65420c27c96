#pragma once

#include "core/backend/backend_record.h"
#include "models/category_fields.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QFormLayout;
class QLabel;

// The category-specific part of the item form: the fields of the business category, drawn from
// CategoryFields::fieldsOf(), bound to one CategoryFields::Values. Choices that show or hide other
// fields (drink category, drink type, item type, type of wear) redraw the panel; the values stay.
// A category without fields shows "No custom fields available.".
//
// Object names: "field_<key>" for each input ("field_expiry_date" for the date),
// "specify_<key>" for a specify text, "error_<key>" for its check text ("error_specify_<key>"),
// "parentBottleLoading", "noBottleItemsText", "noCustomFieldsText".
class CategoryFieldsPanel : public QWidget {
    Q_OBJECT

public:
    explicit CategoryFieldsPanel(QString category, CategoryFields::Values values = {},
                                 QWidget* parent = nullptr);

    const CategoryFields::Values& values() const { return m_values; }

    // The parent-bottle choice: a progress indicator while loading, then the bottles by name.
    void setBottlesLoading(bool loading);
    void setBottleItems(const QList<BackendRecord>& bottles);

    // Checks every shown field and shows the texts of those that fail. Whether all passed.
    bool validate();

Q_SIGNALS:
    void valuesChanged();

private:
    void rebuild();
    void addField(const CategoryFields::Field& field);
    void addChoice(const CategoryFields::Field& field, const QStringList& shown, const QString& current,
                   std::function<void(const QString&)> choose, bool redraws);
    void addLineEdit(const QString& objectName, const QString& label, const QString& text,
                     std::function<void(const QString&)> store);
    void addSpecify(const CategoryFields::Field& field, const QString& label, QString* text);
    void addParentBottle(const CategoryFields::Field& field);
    QLabel* addErrorLabel(const QString& objectName);
    // After the user changes an input whose check text shows, checks it again.
    void recheck(const QString& errorName, std::optional<QString> problem);
    void redrawKeepingFocus(const QString& focusedName);

    QString m_category;
    CategoryFields::Values m_values;
    QList<BackendRecord> m_bottles;
    bool m_bottlesLoading = false;
    bool m_validated = false;
    QFormLayout* m_form;
    // The checks of the shown fields, by the name of their error label.
    QHash<QString, std::function<std::optional<QString>()>> m_checks;
};
