#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a business's control unit is reached: the authority's sandbox, its production service, or
// a simulator at a URL of its own. Plain http is accepted only for a loopback address, since every
// call but the first carries the communication key.
struct OscuEnvironment {
    QUrl apiBase;             // ends with "/"; endpoint names are appended
    QString receiptLinkBase;  // the receipt verification link up to its data value

    // "sandbox", "production" or an http(s) URL; none (with `problem` set) for anything else.
    static std::optional<OscuEnvironment> fromName(const QString& name, QString* problem = nullptr);

    QUrl endpoint(const QString& name) const;
    // Whether the control unit runs on this machine (a simulator).
    bool isLoopback() const;
    // The link a buyer opens to verify a signed receipt.
    QString receiptLink(const QString& kraPin, const QString& branchId, const QString& signature) const;
};
