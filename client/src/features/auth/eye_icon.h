#pragma once

#include <QIcon>

// The icon of a password field's show/hide button: a crossed-out eye while the text is hidden,
// an open eye while it is shown.
QIcon eyeIcon(bool textHidden);
