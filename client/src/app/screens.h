#pragma once

#include <functional>

class QWidget;
struct AppContext;

// The screens one feature shows inside another: the administrator's Staff tab holds the staff
// list, the management tiles open the branch and business profile screens. They are made here, in
// the shell, so that features never include each other.
namespace Screens {

QWidget* staffList(AppContext& context);
QWidget* branchManagement(AppContext& context);
QWidget* businessProfile(AppContext& context);
QWidget* itemList(AppContext& context);
// The administrator's Dashboard and Reports tabs, and the report screens of the management tiles.
QWidget* adminDashboard(AppContext& context);
QWidget* salesReport(AppContext& context);
QWidget* auditLog(AppContext& context);
QWidget* transactions(AppContext& context);
QWidget* profitMargins(AppContext& context);
QWidget* kraSync(AppContext& context);
QWidget* stockLedger(AppContext& context);
QWidget* shiftManagement(AppContext& context);
QWidget* stockTransfer(AppContext& context);
QWidget* purchaseOrderList(AppContext& context);
// The staff member's selling screen; `logOut` runs when they ask to log out.
QWidget* staffHome(AppContext& context, std::function<void()> logOut);

}  // namespace Screens
