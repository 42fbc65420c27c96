#pragma once

#include <QWidget>

// The first screen of every start: the logo, the name, the ways to register or sign in, and the
// Help button in its corner.
//
// Object names: "welcomeScreen", "welcomeLogo", "getStartedButton", "signInLinkButton", "helpButton".
class WelcomeScreen : public QWidget {
    Q_OBJECT

public:
    static inline const QString kLogoSource = QStringLiteral(":/assets/ZANOPOSLOGO.png");

    explicit WelcomeScreen(QWidget* parent = nullptr, const QString& logoSource = kLogoSource);
};
