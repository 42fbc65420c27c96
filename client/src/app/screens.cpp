/*
 * Builds the administration, stock, report and staff screens from the shared AppContext, so that
 * callers get a plain QWidget and need none of the screen headers. Each call makes a new screen
 * without a parent, and the caller has to give it an owner, for instance by pushing it on a
 * navigator. Most functions only pass on the service and the session; the branch, dashboard and
 * staff home screens are also wired to something more.
 */
#include "app/screens.h"

#include "app/app_context.h"
#include "features/admin/branch_management_screen.h"
#include "features/admin/business_profile_screen.h"
#include "features/admin/till_branch_setting.h"
#include "features/inventory/purchase_order_list_screen.h"
#include "features/inventory/shift_management_screen.h"
#include "features/inventory/stock_ledger_screen.h"
#include "features/inventory/stock_transfer_screen.h"
#include "features/items/item_form_screen.h"
#include "features/items/item_list_screen.h"
#include "features/reports/admin_dashboard.h"
#include "features/reports/audit_log_screen.h"
#include "features/reports/kra_sync_screen.h"
#include "features/reports/profit_margin_screen.h"
#include "features/reports/sales_report_screen.h"
#include "features/reports/transactions_screen.h"
#include "features/staff/staff_home_screen.h"
#include "features/staff/staff_list_screen.h"
#include "models/item_model.h"
#include "ui/navigator.h"

namespace Screens {

QWidget* staffList(AppContext& context) {
    return new StaffListScreen(context.service, context.auth);
}

QWidget* branchManagement(AppContext& context) {
    auto* screen = new BranchManagementScreen(context.service, context.auth);
    // The setting gets the whole context, while the screen around it needs only the service and
    // the session.
    screen->addAboveList(new TillBranchSetting(context));
    return screen;
}

QWidget* businessProfile(AppContext& context) {
    return new BusinessProfileScreen(context.service, context.auth);
}

QWidget* itemList(AppContext& context) {
    // Takes the whole context, so the list also has the cart and the till's stock within reach.
    return new ItemListScreen(context);
}

QWidget* adminDashboard(AppContext& context) {
    // "Restock" opens the item form; the dashboard reloads once the form is closed.
    auto restock = [&context](QWidget* from, BackendRecord item) -> QCoro::Task<void> {
        Navigator* navigator = Navigator::of(from);
        // With no navigator around the widget there is nowhere to open the form, and the task ends
        // at once.
        if (!navigator) co_return;
        // Waits until the form is closed; the end of this task is what tells the dashboard that it
        // can reload. The record goes through JSON to become the ItemModel that fills the form.
        co_await navigator->pushForResult(
            new ItemFormScreen(context.service, context.auth, ItemModel::fromRecord(item.toJson())));
    };
    return new AdminDashboard(context.service, context.auth, restock);
}

QWidget* salesReport(AppContext& context) {
    return new SalesReportScreen(context.service, context.auth);
}

QWidget* auditLog(AppContext& context) {
    return new AuditLogScreen(context.service, context.auth);
}

QWidget* transactions(AppContext& context) {
    return new TransactionsScreen(context.service, context.auth);
}

QWidget* profitMargins(AppContext& context) {
    return new ProfitMarginScreen(context.service, context.auth);
}

QWidget* kraSync(AppContext& context) {
    return new KraSyncScreen(context.service, context.auth);
}

QWidget* stockLedger(AppContext& context) {
    return new StockLedgerScreen(context.service, context.auth);
}

QWidget* shiftManagement(AppContext& context) {
    return new ShiftManagementScreen(context.service, context.auth);
}

QWidget* stockTransfer(AppContext& context) {
    return new StockTransferScreen(context.service, context.auth);
}

QWidget* purchaseOrderList(AppContext& context) {
    return new PurchaseOrderListScreen(context.service, context.auth);
}

// The caller decides what logging out means; the screen only asks for it through logoutRequested.
QWidget* staffHome(AppContext& context, std::function<void()> logOut) {
    auto* screen = new StaffHomeScreen(context);
    // With the screen as the context object, the connection and the stored function go away
    // together with it. Whatever logOut captures must stay valid until then.
    QObject::connect(screen, &StaffHomeScreen::logoutRequested, screen, std::move(logOut));
    return screen;
}

}  // namespace Screens
