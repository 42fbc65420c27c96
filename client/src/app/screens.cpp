#include "app/screens.h"

#include "app/app_context.h"
#include "features/admin/branch_management_screen.h"
#include "features/admin/business_profile_screen.h"
#include "features/items/item_list_screen.h"
#include "features/staff/staff_home_screen.h"
#include "features/staff/staff_list_screen.h"

namespace Screens {

QWidget* staffList(AppContext& context) {
    return new StaffListScreen(context.service, context.auth);
}

QWidget* branchManagement(AppContext& context) {
    return new BranchManagementScreen(context.service, context.auth);
}

QWidget* businessProfile(AppContext& context) {
    return new BusinessProfileScreen(context.service, context.auth);
}

QWidget* itemList(AppContext& context) {
    return new ItemListScreen(context);
}

QWidget* staffHome(AppContext& context, std::function<void()> logOut) {
    auto* screen = new StaffHomeScreen(context);
    QObject::connect(screen, &StaffHomeScreen::logoutRequested, screen, std::move(logOut));
    return screen;
}

}  // namespace Screens
