#pragma once

#include <QWidget>

class Navigator;
class QHBoxLayout;
class QLabel;
class QToolButton;

// The title bar over the screens: a Back button while there is somewhere to go back to, the
// top screen's title and the Help button. Screens that draw their own bar, or want none, set the
// property "hasOwnTitleBar" to true; the bar then hides.
//
// Object names: "appBar", "appBarBack", "appBarTitle"; the Help button is "helpButton", and the
// window puts its "offlineBanner" there.
class AppBar : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kOwnTitleBarProperty = "hasOwnTitleBar";

    explicit AppBar(Navigator* navigator, QWidget* parent = nullptr);

    // Puts a sign (the offline banner) before the Help button.
    void addSign(QWidget* sign);

private:
    void follow();

    Navigator* m_navigator;
    QToolButton* m_back;
    QLabel* m_title;
    QHBoxLayout* m_row;
};
