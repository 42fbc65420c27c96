/*
 * Sets names, default locale, theme and Return handling for the whole process; QLocale::setDefault
 * reaches only locales built afterwards, so call it before creating windows.
 */
#include "app/application_setup.h"

#include "core/config/env_locator.h"
#include "ui/return_presses_buttons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLocale>

void setUpApplication(QApplication& app) {
    QApplication::setOrganizationName(EnvLocator::kOrganisationName);
    QApplication::setApplicationName(EnvLocator::kApplicationName);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Theme::apply(app);
    ReturnPressesButtons::install(app);
}
