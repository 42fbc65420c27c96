#pragma once

#include <QDialog>

class QTextBrowser;

// The shop owner's guide, docs/user-guide.md with the screenshots it shows, compiled into the
// application so that it opens without a network. A window beside the application's, so that the
// guide can stay open while its steps are followed.
//
// Object names: "userGuideDialog", "userGuideText", "userGuideCloseButton".
class UserGuideDialog : public QDialog {
    Q_OBJECT

public:
    // Where the guide lies among the resources; its pictures lie beside it.
    static inline const QString kSource = QStringLiteral("qrc:/help/user-guide.md");
    // The widest a screenshot is shown; wider ones are scaled down to it.
    static constexpr int kImageWidth = 600;

    explicit UserGuideDialog(QWidget* parent = nullptr);

    // Shows the guide for `from`'s window: the guide already open there, raised, or a new one.
    static UserGuideDialog* showFor(QWidget* from);

    QTextBrowser* browser() const { return m_browser; }

private:
    void fitImages();

    QTextBrowser* m_browser;
};
