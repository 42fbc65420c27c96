#pragma once

#include <QColor>
#include <QIcon>

// Every icon the application shows, named by what it stands for.
enum class Icon {
    Back,
    LogOut,
    Person,
    Store,
    // A shop front drawn hollow: an inactive branch.
    StoreInactive,
    ResetPassword,
    Delete,
    Refresh,
    Image,
    OpenFile,
    Calendar,
    // A password field's show/hide button: an open eye while the text is shown, a crossed-out eye
    // while it is hidden.
    PasswordShown,
    PasswordHidden,
    Dashboard,
    Reports,
    Staff,
    Manage,
    Copy,
};

// The one place that decides how an icon is made, so that screens never draw or look up icons
// themselves. Line icons are drawn in code in `color` (dark grey when none is given), so that they
// look the same on every platform and need no image files; the others come from the style.
namespace Icons {

QIcon named(Icon icon, const QColor& color = QColor());

}  // namespace Icons
