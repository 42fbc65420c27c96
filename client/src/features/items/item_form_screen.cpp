/*
 * Creates or edits one item: common fields, a branch with its stock figure, and the panel of
 * category fields. start() waits until the session knows business and category, then builds the
 * form once and begins loading the branches, plus the bottles for a liquor business. When editing,
 * the chosen branch decides which quantity is read, and m_shownQuantity remembers that figure so
 * that _save() can tell whether the user changed it. _save() runs both sets of checks, builds the
 * payload and writes it, and pops with true on success. Each coroutine tests a QPointer after
 * waiting, because the screen may have been closed meanwhile.
 */
#include "features/items/item_form_screen.h"

#include "core/async/attempt.h"
#include "core/data/business_categories.h"
#include "core/services/pocketbase_service.h"
#include "features/items/category_fields_panel.h"
#include "models/category_fields.h"
#include "models/item_payload.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/busy_spinner.h"
#include "ui/form_helpers.h"
#include "ui/loading_view.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using CategoryFields::readDecimalNumber;
using CategoryFields::readWholeNumber;

namespace {

const QString kRequired = QStringLiteral("Required");

// 120 shows as 120.0, 99.5 as 99.5.
// A stored amount as the owner would type it: two decimals ("1250.50"), or every decimal it has
// when two would round it (a save must not change a price the owner did not touch).
QString decimalText(double value) {
    // Reading the text back shows whether two decimals lose anything: 99.5 becomes "99.50" and
    // compares equal, while 0.125 does not survive and takes the second path, which writes
    // "0.125". The C locale writes a decimal point whatever the user's locale is.
    const QString twoDecimals = QString::number(value, 'f', 2);
    if (twoDecimals.toDouble() == value) return twoDecimals;
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<QString> requiredProblem(const QString& text) {
    if (text.trimmed().isEmpty()) return kRequired;
    return std::nullopt;
}

std::optional<QString> decimalProblem(const QString& text, bool required) {
    // An empty optional amount passes; an empty required one gets the "Required" text and not the
    // one about numbers.
    if (text.trimmed().isEmpty()) return required ? std::optional<QString>(kRequired) : std::nullopt;
    if (!readDecimalNumber(text)) return QStringLiteral("Enter a number");
    return std::nullopt;
}

std::optional<QString> wholeProblem(const QString& text) {
    if (text.trimmed().isEmpty()) return kRequired;
    if (!readWholeNumber(text)) return QStringLiteral("Enter a whole number");
    return std::nullopt;
}

QLabel* errorLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    // Without wrapping, such a message would widen the whole form.
    label->setWordWrap(true);  // a server's message can be longer than the form is wide
    label->hide();
    return label;
}

// Shows the input's problem under it; once shown, the text follows the input as it is corrected.
// The answer checks the input now and tells whether it passed.
std::function<bool()> bindCheck(QLineEdit* input, QLabel* error,
                                std::function<std::optional<QString>(const QString&)> check) {
    // Sets text and visibility together, so a label is visible exactly when it has a problem to
    // tell.
    const auto show = [error, check](const QString& text) {
        const std::optional<QString> problem = check(text);
        error->setText(problem.value_or(QString()));
        error->setVisible(problem.has_value());
    };
    // The label is the context object, so the connection ends with it. Text set by code, such as a
    // quantity that has just been read, does not emit textEdited and does not come through here.
    QObject::connect(input, &QLineEdit::textEdited, error, [error, show](const QString& text) {
        if (!error->isHidden()) show(text);
    });
    // Holds plain pointers to the input and its label, so it may be called only while the form
    // exists.
    return [input, show, check] {
        show(input->text());
        return !check(input->text());
    };
}

}  // namespace

// Without an item the screen creates one, with an item it edits it. The session may not know its
// business yet, so start() is also tried at each change of the provider.
ItemFormScreen::ItemFormScreen(PocketBaseService& service, AuthProvider& auth, std::optional<ItemModel> item,
                               QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth), m_item(std::move(item)) {
    setObjectName(QStringLiteral("itemFormScreen"));
    setWindowTitle(isEditing() ? tr("Edit Item") : tr("Add Item"));
    m_body = new LoadingView(nullptr, this);
    m_body->setLoading(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    connect(&m_auth, &AuthProvider::changed, this, &ItemFormScreen::start);
    start();
}

// Can be called any number of times: it returns until both values are known, and after the first
// success it does nothing. A later change of the session therefore never rebuilds a form the user
// is filling in.
void ItemFormScreen::start() {
    if (m_initialised) return;
    const std::optional<QString> businessId = m_auth.businessId();
    const std::optional<QString> category = m_auth.businessCategory();
    if (!businessId || !category) return;
    m_businessId = *businessId;
    m_category = *category;
    // Must come before the loads: a QCoro task starts running at the call, and the loads touch
    // m_panel and the branch widgets before their first wait.
    buildForm();
    if (m_category == CategoryFields::kLiquor) _loadBottleItems();
    _loadBranches();
    m_initialised = true;
    m_body->setLoading(false);
}

// Builds all widgets from m_item and m_category, hands them to the LoadingView in a scroll area
// and then sets the branch row to its first state.
void ItemFormScreen::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* card = makeCard(form, QStringLiteral("itemFormCard"));
    auto* fields = new QFormLayout(card);
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Adds an input with a hidden error row below it. Checks gather in m_checks in the order of
    // the form; an empty function, as the barcode passes, means the input has none.
    const auto addInput = [&](const QString& name, const QString& label, const QString& text,
                              std::function<std::optional<QString>(const QString&)> check) {
        auto* input = new QLineEdit(text, card);
        input->setObjectName(name);
        fields->addRow(label, input);
        QLabel* error = errorLabel(card, name + QStringLiteral("Error"));
        fields->addRow(QString(), error);
        if (check) m_checks.append(bindCheck(input, error, check));
        return input;
    };

    // A default item supplies the texts when creating. The amounts test m_item themselves, so that
    // a new item starts with blank prices and not with "0.00".
    const ItemModel item = m_item.value_or(ItemModel());
    m_name = addInput(QStringLiteral("itemNameInput"), tr("Item Name *"), item.name(), requiredProblem);
    m_price = addInput(QStringLiteral("itemPriceInput"), tr("Price *"),
                       m_item ? decimalText(item.price()) : QString(),
                       [](const QString& text) { return decimalProblem(text, true); });
    m_costPrice = addInput(QStringLiteral("itemCostPriceInput"), tr("Cost Price"),
                           m_item ? decimalText(item.costPrice()) : QString(),
                           [](const QString& text) { return decimalProblem(text, false); });
    m_barcode =
        addInput(QStringLiteral("itemBarcodeInput"), tr("Barcode"), item.barcode().value_or(QString()), {});
    // An edited item's figure is the chosen branch's, filled in once read; unread, it is not checked.
    m_stockQty = addInput(QStringLiteral("itemStockQtyInput"), tr("Stock Qty *"), QString(),
                          [this](const QString& text) -> std::optional<QString> {
                              if (isEditing() && !m_shownQuantity) return std::nullopt;
                              return wholeProblem(text);
                          });
    // When creating, the user types the opening quantity. When editing, the input opens only after
    // _loadBranchQuantity() has filled it, so nobody types over a figure that is still unknown.
    m_stockQty->setEnabled(!isEditing());
    m_stockError = errorLabel(card, QStringLiteral("branchStockError"));
    fields->addRow(QString(), m_stockError);
    for (QLineEdit* number : {m_price, m_costPrice}) number->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_stockQty->setInputMethodHints(Qt::ImhDigitsOnly);

    m_description = new QPlainTextEdit(item.description().value_or(QString()), card);
    m_description->setObjectName(QStringLiteral("itemDescriptionInput"));
    m_description->setTabChangesFocus(true);
    // Two lines of text plus 16 pixels for the frame and margins: a line spacing of 17 gives a
    // height of 50.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 2 + 16);
    fields->addRow(tr("Description"), m_description);

    m_branchRow = new QWidget(card);
    auto* branchLine = new QHBoxLayout(m_branchRow);
    branchLine->setContentsMargins(0, 0, 0, 0);
    m_branchLoading = new BusySpinner(20, m_branchRow);
    m_branchLoading->setObjectName(QStringLiteral("branchLoading"));
    m_branch = new QComboBox(m_branchRow);
    m_branch->setObjectName(QStringLiteral("branchChoice"));
    m_branch->setPlaceholderText(tr("Select"));
    m_branchRetry = new QPushButton(tr("Retry"), m_branchRow);
    m_branchRetry->setObjectName(QStringLiteral("branchRetryButton"));
    connect(m_branchRetry, &QPushButton::clicked, this, [this] { _loadBranches(); });
    branchLine->addWidget(m_branchLoading, 0, Qt::AlignLeft);
    branchLine->addWidget(m_branch, 1);
    branchLine->addWidget(m_branchRetry, 0, Qt::AlignLeft);
    fields->addRow(tr("Branch *"), m_branchRow);
    m_branchError = errorLabel(card, QStringLiteral("branchChoiceError"));
    fields->addRow(QString(), m_branchError);
    // activated comes only from the user, so refilling the box in showBranches() starts no read.
    // Choosing the current branch again returns early and keeps a quantity already typed.
    connect(m_branch, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_branch->itemData(index).toString();
        m_branchError->hide();
        if (m_chosenBranch == chosen) return;
        m_chosenBranch = chosen;
        _loadBranchQuantity();
    });
    column->addWidget(card);

    const std::optional<BusinessCategories::Category> category = BusinessCategories::findByKey(m_category);
    auto* heading =
        new QLabel(tr("Category Specific Fields (%1)").arg(category ? category->label : m_category), form);
    heading->setObjectName(QStringLiteral("categoryFieldsHeading"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(headingFont.pointSize() + 2);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);

    auto* categoryCard = makeCard(form, QStringLiteral("categoryFieldsCard"));
    auto* categoryColumn = new QVBoxLayout(categoryCard);
    categoryColumn->setContentsMargins(16, 16, 16, 16);
    // The panel gets its values once, here; from then on it holds the current ones, and _save()
    // reads them back from it.
    m_panel = new CategoryFieldsPanel(
        m_category, m_item ? CategoryFields::load(m_category, *m_item) : CategoryFields::Values(),
        categoryCard);
    categoryColumn->addWidget(m_panel);
    column->addWidget(categoryCard);

    m_save = new BusyButton(isEditing() ? tr("Update Item") : tr("Create Item"), form);
    m_save->setObjectName(QStringLiteral("saveItemButton"));
    m_save->setMinimumHeight(40);
    m_save->setDefault(true);
    m_save->setAction([this]() -> QCoro::Task<> { co_await _save(); });
    column->addWidget(m_save);
    if (isEditing()) {
        // The eTIMS tool's item tax bands are set by this id; nowhere else does the owner need it.
        auto* idText = new QLabel(tr("ID for the KRA tax set-up: ") + m_item->id(), form);
        idText->setObjectName(QStringLiteral("itemIdText"));
        idText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        idText->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));
        column->addWidget(idText);
    }
    column->addStretch();
    // The description is left out, since Return starts a new line there.
    submitOnReturn({m_name, m_price, m_costPrice, m_barcode, m_stockQty}, m_save);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("itemFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    m_body->setContent(scroll);
    // Nothing has been loaded yet, so this hides the branch row until _loadBranches() starts.
    showBranches();
}

// Draws the branch row from three members: the loading flag, the list and the last error. It shows
// the spinner while loading, the choice when there are branches, the error with a retry button
// after a failed load, and no row at all for a business without branches.
void ItemFormScreen::showBranches() {
    // Branches that could not be read are not the same as a business without branches: the
    // field stays, says why it is empty and offers to read them again.
    const bool loadFailed = !m_loadingBranches && m_branches.isEmpty() && !m_branchLoadError.isEmpty();
    m_branchLoading->setVisible(m_loadingBranches);
    m_branch->setVisible(!m_loadingBranches && !m_branches.isEmpty());
    m_branchRetry->setVisible(loadFailed);
    if (loadFailed) m_branchError->setText(m_branchLoadError);
    m_branchError->setVisible(loadFailed);
    const bool shown = m_loadingBranches || !m_branches.isEmpty() || loadFailed;
    m_branchRow->setVisible(shown);
    // Hiding only the widget would leave the "Branch *" label standing; the form layout hides the
    // whole row.
    if (auto* form = qobject_cast<QFormLayout*>(m_branchRow->parentWidget()->layout()))
        form->setRowVisible(m_branchRow, shown);
    // The box is refilled from scratch, and the choice survives because it is kept as an id in
    // m_chosenBranch. The entry just added sits at count() - 1, which is the index to select when
    // the ids match.
    m_branch->clear();
    for (const BackendRecord& branch : m_branches) {
        m_branch->addItem(branch.getString(QStringLiteral("branch_name")), branch.id());
        if (m_chosenBranch == branch.id()) m_branch->setCurrentIndex(m_branch->count() - 1);
    }
}

// Runs from start() and from the retry button. The flag and showBranches() come before the wait,
// so the spinner replaces an earlier error at once.
QCoro::Task<void> ItemFormScreen::_loadBranches() {
    QPointer<ItemFormScreen> self(this);
    m_loadingBranches = true;
    showBranches();
    const Outcome<QList<BackendRecord>> branches = co_await attempt(m_service.getBranches(m_businessId));
    if (!self) co_return;
    if (!branches) {
        // Kept in a member because showBranches() and validateCommonFields() both show it. A
        // successful load clears it.
        m_branchLoadError = QStringLiteral("Failed to load branches: ") + branches.errorText();
        qWarning().noquote() << m_branchLoadError;
    } else {
        m_branchLoadError.clear();
        m_branches = *branches;
        // A branch already chosen is left alone. Otherwise the first one is the default, unless
        // one is called "main store" in any mix of cases: with "Depot" and "Main Store" the second
        // is chosen.
        if (!m_branches.isEmpty() && !m_chosenBranch) {
            m_chosenBranch = m_branches.first().id();
            for (const BackendRecord& branch : m_branches) {
                if (branch.getString(QStringLiteral("branch_name")).toLower() ==
                    QStringLiteral("main store")) {
                    m_chosenBranch = branch.id();
                    break;
                }
            }
        }
    }
    m_loadingBranches = false;
    showBranches();
    // A figure already shown is not read again, which would overwrite what the user typed. For a
    // new item the call returns at once.
    if (!m_shownQuantity) _loadBranchQuantity();
}

// Reads the edited item's stock at the chosen branch. Until the answer arrives the input is empty
// and disabled, so the old branch's figure cannot be taken for the new one's.
QCoro::Task<void> ItemFormScreen::_loadBranchQuantity() {
    if (!isEditing() || !m_chosenBranch) co_return;
    QPointer<ItemFormScreen> self(this);
    // Numbers the reads so that only the latest may fill the input. If branch A is read as 1 and
    // the user moves on to B, read 2, a late answer for A finds 1 != 2 and is dropped.
    const int read = ++m_quantityReads;
    const QString branchId = *m_chosenBranch;
    const QString itemId = m_item->id();
    // No value means "not known": the quantity check then passes and _save() sends no stock edit.
    m_shownQuantity.reset();
    m_stockQty->clear();
    m_stockQty->setEnabled(false);
    m_stockError->hide();
    QCoro::Task<qint64> reading = m_service.branchQuantity(m_businessId, itemId, branchId);
    const Outcome<qint64> quantity = co_await attempt(std::move(reading));
    // The pointer is tested first, because m_quantityReads is a member of a screen that may be
    // gone.
    if (!self || read != m_quantityReads) co_return;
    if (!quantity) {
        m_stockError->setText(
            tr("Failed to load the stock at %1: %2").arg(branchName(branchId), quantity.errorText()));
        m_stockError->show();
        qWarning().noquote() << m_stockError->text();
        // The input stays disabled and m_shownQuantity empty, so the item's other fields can still
        // be saved without touching the stock.
        co_return;
    }
    m_shownQuantity = *quantity;
    m_stockQty->setText(QString::number(*quantity));
    m_stockQty->setEnabled(true);
}

// Used in the message about a failed read; an id that is not in the list gets a general wording.
QString ItemFormScreen::branchName(const QString& branchId) const {
    for (const BackendRecord& branch : m_branches)
        if (branch.id() == branchId) return branch.getString(QStringLiteral("branch_name"));
    return tr("the branch");
}

QCoro::Task<void> ItemFormScreen::_loadBottleItems() {
    QPointer<ItemFormScreen> self(this);
    // The panel only notes the flag and redraws later, so this is harmless when the bottle choice
    // is not on the form.
    m_panel->setBottlesLoading(true);
    const Outcome<QList<BackendRecord>> bottles = co_await attempt(m_service.getBottleItems(m_businessId));
    if (!self) co_return;
    if (bottles)
        m_panel->setBottleItems(*bottles);
    else
        qWarning().noquote() << QStringLiteral("Load bottles error: ") + bottles.errorText();
    // Comes after setBottleItems(), so the panel does not leave its loading state with the list
    // still missing.
    m_panel->setBottlesLoading(false);
}

bool ItemFormScreen::validateCommonFields() {
    bool ok = true;
    // check() stands before ok on purpose: the other way round, the first failure would skip the
    // remaining checks and leave their messages unshown.
    for (const std::function<bool()>& check : m_checks) ok = check() && ok;
    if (!m_loadingBranches && m_branches.isEmpty() && !m_branchLoadError.isEmpty()) {
        // Saved now, the item's stock would belong to no branch.
        m_branchError->setText(m_branchLoadError);
        m_branchError->show();
        return false;
    }
    // Asks for a branch only when there are some to choose from; a business without branches
    // passes.
    const bool branchMissing = !m_loadingBranches && !m_branches.isEmpty() && !m_chosenBranch;
    m_branchError->setText(kRequired);
    m_branchError->setVisible(branchMissing);
    return ok && !branchMissing;
}

// Both results are computed before either is tested, so the user sees the problems of the common
// and the category fields together.
QCoro::Task<void> ItemFormScreen::_save() {
    const bool commonOk = validateCommonFields();
    const bool categoryOk = m_panel->validate();
    if (!commonOk || !categoryOk) co_return;
    const CategoryFields::Values values = m_panel->values();
    if (m_category == CategoryFields::kLiquor) {
        // Looks at the liquor values as a whole; its problem has no label of its own and goes to a
        // snack bar.
        if (const std::optional<QString> problem = CategoryFields::liquorProblem(values)) {
            SnackBar::show(this, *problem);
            co_return;
        }
    }

    QPointer<ItemFormScreen> self(this);
    BusyButton::Busy busy(m_save);
    // Filled by position, so the order here must follow the order of the members of ItemFormInput.
    const ItemFormInput input{m_name->text(),
                              m_price->text(),
                              m_stockQty->text(),
                              m_costPrice->text(),
                              m_barcode->text(),
                              m_description->toPlainText(),
                              m_chosenBranch.value_or(QString())};
    const QJsonObject payload = itemPayload(m_businessId, m_category, input, values);
    PocketBaseService& service = m_service;
    const bool editing = isEditing();
    const QString itemId = editing ? m_item->id() : QString();
    const QString businessId = m_businessId;
    const QString userId = m_auth.userId().value_or(QString());
    std::optional<PocketBaseService::StockEdit> stockEdit;
    // Stock is sent only for an edit whose figure was read. If 10 was shown and 7 is typed, the
    // edit carries both 10 and 7; if the 10 stands, stockEdit stays empty and the update leaves it
    // out.
    if (editing && m_shownQuantity && m_chosenBranch) {
        const qint64 typed = readWholeNumber(m_stockQty->text()).value_or(*m_shownQuantity);
        if (typed != *m_shownQuantity) {
            // Drawn once and kept when a save fails, so pressing the button again sends the same
            // id.
            if (m_pendingEntryId.isEmpty()) m_pendingEntryId = service.newRecordId();
            stockEdit = PocketBaseService::StockEdit{*m_chosenBranch, *m_shownQuantity, typed,
                                                     m_pendingEntryId, userId};
        }
    }
    // The task is made before the co_await: g++ 12 mishandles a co_await on a complex expression.
    if (!editing && m_pendingItemId.isEmpty()) m_pendingItemId = service.newRecordId();
    // A new item also goes out under an id made on this side and kept after a failure, so a retry
    // names the same item and not a second one.
    QCoro::Task<BackendRecord> write = editing
                                           ? service.updateItem(itemId, payload, stockEdit)
                                           : service.createItem(businessId, payload, m_pendingItemId, userId);
    const Outcome<BackendRecord> saved = co_await attempt(std::move(write));
    if (!self) co_return;
    if (!saved) {
        SnackBar::show(this, tr("Error: ") + saved.errorText());
        // Both pending ids stay set on this path, ready for the next attempt.
        co_return;
    }
    // The write is confirmed, so no later save may reuse these ids.
    m_pendingItemId.clear();
    m_pendingEntryId.clear();
    SnackBar::show(this, editing ? tr("Item updated!") : tr("Item added!"));
    // The true tells the screen below that something was saved. It comes last because popping may
    // dispose of this screen.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(QVariant::fromValue(true));
}
