#pragma once

#include <QString>
#include <QVariantMap>

// What a successful registration gives: the credentials the new administrator is shown once.
struct RegistrationResult {
    QString businessCode;
    QString adminPassword;
    QString businessId;
    QString adminEmail;  // the address the account was made with; differs from the typed one when taken

    // The same under the keys businessCode, adminPassword, businessId and adminEmail.
    QVariantMap toVariantMap() const {
        return {{QStringLiteral("businessCode"), businessCode},
                {QStringLiteral("adminPassword"), adminPassword},
                {QStringLiteral("businessId"), businessId},
                {QStringLiteral("adminEmail"), adminEmail}};
    }
};
