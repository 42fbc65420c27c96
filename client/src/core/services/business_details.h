#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The profile of one business as the session shows it: texts read from its `businesses` record
// (empty when unset) and the loadable URL of its logo.
struct BusinessDetails {
    // Declared so that this is no aggregate: see ListOptions for the g++ 12 coroutine fault.
    BusinessDetails() = default;

    QString id;
    QString businessName;
    QString phone;
    QString address;
    QString email;
    QString country;
    QString currencyCode;
    // The file URL of the record's `logo`; none when the business has no logo.
    std::optional<QString> logoUrl;

    // The same under the keys id, business_name, phone, address, email, country, currency_code and
    // logo_url (null when there is no logo).
    QVariantMap toVariantMap() const;

    friend bool operator==(const BusinessDetails&, const BusinessDetails&) = default;
};
