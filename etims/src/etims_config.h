#pragma once

#include "tax_calculation.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// How one item of a business is described to the authority; every part is optional.
struct ItemTaxSetting {
    std::optional<TaxBand> band;  // B (standard VAT) when not given
    QString itemCode;             // the code registered with the authority; the item's record id otherwise
    QString classCode;            // the item classification code; the business's default otherwise
};

// One business that submits its sales: its taxpayer identity, its control unit and how its items
// are taxed. The communication key, control unit id and MRC number are filled by initialisation.
struct BusinessConfig {
    QString businessId;
    QString kraPin;
    QString branchId = QStringLiteral("00");
    QString deviceSerial;
    QString environment;  // "sandbox", "production" or a simulator's URL
    TaxableAmount taxableAmount = TaxableAmount::Inclusive;
    QString itemClassCode;
    QMap<QString, ItemTaxSetting> items;  // by item record id

    QString communicationKey;
    QString controlUnitId;
    QString mrcNo;

    bool isInitialised() const { return !communicationKey.isEmpty(); }
    // One control unit (taxpayer PIN and branch) has one sender and one invoice sequence.
    QString senderKey() const { return kraPin + u'-' + branchId; }

    // What is wrong with the settings; empty when they are usable.
    QStringList problems() const;
};

// The submitter's configuration file: a JSON document readable by its owner only, since it holds
// each control unit's communication key.
class EtimsConfig {
public:
    static inline const QString kFileName = QStringLiteral("etims.json");

    // An empty configuration when the file does not exist. Throws ConfigError when it cannot be
    // read or is not a configuration; a file others could read is narrowed to 0600 with a warning.
    static EtimsConfig load(const QString& path);
    // Written as one step with mode 0600. Throws ConfigError.
    void save(const QString& path) const;

    const QList<BusinessConfig>& businesses() const { return m_businesses; }
    const BusinessConfig* find(const QString& businessId) const;
    // Adds the business or replaces the one with the same id.
    void put(const BusinessConfig& business);

    // Problems of every business, and control units claimed by two businesses.
    QStringList problems() const;

private:
    QList<BusinessConfig> m_businesses;
};
