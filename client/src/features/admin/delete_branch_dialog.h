#pragma once

#include <QDialog>

class QPushButton;

// Asks before a branch and all its stock records are deleted. Only "Delete" goes on; "Cancel",
// Escape and closing the window count as cancel.
//
// Object names: "deleteBranchDialog", "deleteBranchTitle", "deleteBranchText",
// "deleteBranchWarning", "deleteBranchItemsNote", "cancelButton", "confirmButton".
class DeleteBranchDialog : public QDialog {
    Q_OBJECT

public:
    explicit DeleteBranchDialog(const QString& branchName, QWidget* parent = nullptr);
};
