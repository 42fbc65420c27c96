#pragma once

#include <QComboBox>

class QLineEdit;
class QListView;
class QSortFilterProxyModel;

// A drop-down whose pop-up has a search box above the list: typing narrows the list to the items
// that contain the typed text, ignoring case. Up/Down move through the narrowed list, Enter or a
// click chooses, Escape closes without choosing.
//
// It is a QComboBox: fill it with addItem()/addItems(), read currentText()/currentData(), and
// set the empty-value message with setPlaceholderText().
//
// Object names: "searchableDropDown", and in the pop-up "dropDownPopup", "dropDownSearch",
// "dropDownList".
class SearchableDropDown : public QComboBox {
    Q_OBJECT

public:
    static constexpr int kMaxPopupHeight = 350;

    explicit SearchableDropDown(QWidget* parent = nullptr);

    void setSearchPlaceholderText(const QString& text);

    void showPopup() override;
    void hidePopup() override;
    bool isPopupVisible() const;

    // The pop-up and its parts, created on first use (for tests and styling).
    QWidget* popup();
    QLineEdit* searchBox();
    QListView* listView();

Q_SIGNALS:
    // The user chose an item in the pop-up (also when it was already the current one).
    void itemChosen(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensurePopup();
    void choose(const QModelIndex& filteredIndex);
    void selectRow(int row);
    void placePopup();

    QWidget* m_popup = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    QSortFilterProxyModel* m_filter = nullptr;
    QString m_searchPlaceholder;
};
