#pragma once

#include <QWidget>

// The first screen of every start: the logo, the name, and the ways to register or sign in.
//
// Object names: "welcomeScreen", "welcomeLogo", "getStartedButton", "signInLinkButton".
class WelcomeScreen : public QWidget {
    Q_OBJECT

public:
    static inline const QString kLogoSource = QStringLiteral(":/assets/ZANOPOSLOGO.png");

    explicit WelcomeScreen(QWidget* parent = nullptr, const QString& logoSource = kLogoSource);
};
