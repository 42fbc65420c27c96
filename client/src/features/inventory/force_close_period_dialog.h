#pragma once

#include "ui/confirm_dialog.h"

// Asks before closing every open period of a branch, also those the screen cannot show. Cancel is
// the default button.
//
// Object names: those of ConfirmDialog, plus "forceCloseExplanation" and "forceCloseWarning".
class ForceClosePeriodDialog : public ConfirmDialog {
    Q_OBJECT

public:
    explicit ForceClosePeriodDialog(QWidget* parent = nullptr);
};
