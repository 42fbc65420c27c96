/*
 * Translates the configuration between JSON text and BusinessConfig values and judges whether
 * those values are usable. Loading and judging are separate: load throws for unreadable text and
 * for unknown tax bands or taxable readings, while other bad values are accepted and show up only
 * in problems(). A caller can therefore load a flawed file, correct a business through find and
 * put, and save it. Callers have to ask for problems() themselves, because save writes whatever
 * the list holds. Errors from the file layer leave here as ConfigError.
 */
#include "etims_config.h"

#include "oscu_environment.h"
#include "private_file.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// Capital letters only, so a PIN typed in lower case has to be converted before it is checked.
const QRegularExpression kPinPattern(QStringLiteral("^[A-Z][0-9]{9}[A-Z]$"));
const QRegularExpression kBranchPattern(QStringLiteral("^[0-9]{2}$"));

// Parts that are not set are left out, so reading the file back gives an unset band again and not
// an explicit B.
QJsonObject itemToJson(const ItemTaxSetting& item) {
    QJsonObject json;
    if (item.band) json.insert(QStringLiteral("tax_band"), taxBandCode(*item.band));
    if (!item.itemCode.isEmpty()) json.insert(QStringLiteral("item_code"), item.itemCode);
    if (!item.classCode.isEmpty()) json.insert(QStringLiteral("class_code"), item.classCode);
    return json;
}

ItemTaxSetting itemFromJson(const QString& itemId, const QJsonObject& json) {
    ItemTaxSetting item;
    const QString band = json.value(QStringLiteral("tax_band")).toString();
    // A missing band is fine, but an unknown one throws and ends the whole load, so a typing error
    // cannot turn silently into the standard rate.
    if (!band.isEmpty()) {
        item.band = taxBandFromCode(band);
        if (!item.band)
            throw ConfigError(QStringLiteral("item %1: tax_band must be one of A, B, C, D, E").arg(itemId));
    }
    item.itemCode = json.value(QStringLiteral("item_code")).toString();
    item.classCode = json.value(QStringLiteral("class_code")).toString();
    return item;
}

QJsonObject businessToJson(const BusinessConfig& business) {
    QJsonObject items;
    for (auto it = business.items.begin(); it != business.items.end(); ++it)
        items.insert(it.key(), itemToJson(it.value()));
    QJsonObject json{
        {"business_id", business.businessId},  {"kra_pin", business.kraPin},
        {"branch_id", business.branchId},      {"device_serial", business.deviceSerial},
        {"environment", business.environment}, {"taxable_amount", taxableAmountName(business.taxableAmount)}};
    // Optional values are written only when present. After configure has cleared the key, the
    // saved file has no communication_key, and the next load sees the business as not initialised.
    if (!business.itemClassCode.isEmpty())
        json.insert(QStringLiteral("item_class_code"), business.itemClassCode);
    if (!items.isEmpty()) json.insert(QStringLiteral("items"), items);
    if (!business.communicationKey.isEmpty())
        json.insert(QStringLiteral("communication_key"), business.communicationKey);
    if (!business.controlUnitId.isEmpty())
        json.insert(QStringLiteral("control_unit_id"), business.controlUnitId);
    if (!business.mrcNo.isEmpty()) json.insert(QStringLiteral("mrc_no"), business.mrcNo);
    return json;
}

BusinessConfig businessFromJson(const QJsonObject& json) {
    BusinessConfig business;
    business.businessId = json.value(QStringLiteral("business_id")).toString();
    business.kraPin = json.value(QStringLiteral("kra_pin")).toString();
    // The default applies when the entry is missing or is not a string: a numeric 0 in the file
    // becomes "00". The other text fields become empty in that case, which problems() reports
    // where a value is required.
    business.branchId = json.value(QStringLiteral("branch_id")).toString(QStringLiteral("00"));
    business.deviceSerial = json.value(QStringLiteral("device_serial")).toString();
    business.environment = json.value(QStringLiteral("environment")).toString();
    const QString reading =
        json.value(QStringLiteral("taxable_amount")).toString(QStringLiteral("inclusive"));
    // An absent reading means inclusive, but a present and unknown one throws, since guessing
    // would change the tax on each sale.
    const std::optional<TaxableAmount> taxable = taxableAmountFromName(reading);
    if (!taxable)
        throw ConfigError(QStringLiteral("business %1: taxable_amount must be inclusive or exclusive")
                              .arg(business.businessId));
    business.taxableAmount = *taxable;
    business.itemClassCode = json.value(QStringLiteral("item_class_code")).toString();
    const QJsonObject items = json.value(QStringLiteral("items")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it)
        business.items.insert(it.key(), itemFromJson(it.key(), it.value().toObject()));
    business.communicationKey = json.value(QStringLiteral("communication_key")).toString();
    business.controlUnitId = json.value(QStringLiteral("control_unit_id")).toString();
    business.mrcNo = json.value(QStringLiteral("mrc_no")).toString();
    return business;
}

}  // namespace

QStringList BusinessConfig::problems() const {
    // Problems are collected instead of stopping at the first, so a user can correct them in one
    // go.
    QStringList found;
    const QString who = QStringLiteral("business %1: ").arg(businessId);
    if (businessId.isEmpty()) found << QStringLiteral("a business has no business_id");
    if (!kPinPattern.match(kraPin).hasMatch())
        found << who + QStringLiteral("kra_pin must be 11 characters: a letter, nine digits and a letter");
    if (!kBranchPattern.match(branchId).hasMatch())
        found << who + QStringLiteral("branch_id must be two digits");
    if (deviceSerial.isEmpty() || deviceSerial.size() > 100)
        found << who + QStringLiteral("device_serial must have 1 to 100 characters");
    QString environmentProblem;
    // The name is resolved by the same function that init uses later, so an environment that
    // passes here can be dereferenced there. Its message is filled in by fromName.
    if (!OscuEnvironment::fromName(environment, &environmentProblem)) found << who + environmentProblem;
    // Only the length is limited; an empty class code passes because the setting is optional, and
    // the same holds for the item codes below.
    if (itemClassCode.size() > 10)
        found << who + QStringLiteral("item_class_code has more than 10 characters");
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it.value().itemCode.size() > 20)
            found << who + QStringLiteral("item %1: item_code has more than 20 characters").arg(it.key());
        if (it.value().classCode.size() > 10)
            found << who + QStringLiteral("item %1: class_code has more than 10 characters").arg(it.key());
    }
    return found;
}

EtimsConfig EtimsConfig::load(const QString& path) {
    bool widened = false;
    QByteArray text;
    try {
        // widened is set when the file's permissions had been open to others and were narrowed
        // while reading. The key may already have been seen by then, hence the advice in the
        // warning.
        text = PrivateFile::read(path, &widened);
    } catch (const StateFileError& error) {
        throw ConfigError(error.message());
    }
    if (widened)
        qWarning().noquote() << QStringLiteral(
                                    "⚠️ %1 could be read by other users; it is now readable by its "
                                    "owner only. Consider initialising the devices again.")
                                    .arg(path);
    EtimsConfig config;
    // A file that does not exist reads as empty text, and so does an existing file of zero bytes;
    // both give a configuration without businesses.
    if (text.isEmpty()) return config;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Covers broken JSON as well as valid JSON whose top level is an array. An object without
    // "businesses" is accepted and gives an empty list.
    if (!document.isObject())
        throw ConfigError(
            QStringLiteral("%1 is not a configuration: %2").arg(path, parseError.errorString()));
    for (const QJsonValue& entry : document.object().value(QStringLiteral("businesses")).toArray())
        config.m_businesses.append(businessFromJson(entry.toObject()));
    return config;
}

void EtimsConfig::save(const QString& path) const {
    QJsonArray businesses;
    // The document is rebuilt from the fields known here, so any other entry a user added to the
    // file by hand is lost on the next save.
    for (const BusinessConfig& business : m_businesses) businesses.append(businessToJson(business));
    try {
        PrivateFile::writeAtomically(path, QJsonDocument(QJsonObject{{"businesses", businesses}}).toJson());
    } catch (const StateFileError& error) {
        throw ConfigError(error.message());
    }
}

const BusinessConfig* EtimsConfig::find(const QString& businessId) const {
    // The pointer leads into the list and may dangle once put appends to it, so callers copy the
    // business before changing the configuration. For a repeated id the first entry is returned.
    for (const BusinessConfig& business : m_businesses)
        if (business.businessId == businessId) return &business;
    return nullptr;
}

void EtimsConfig::put(const BusinessConfig& business) {
    for (BusinessConfig& existing : m_businesses) {
        if (existing.businessId == business.businessId) {
            // Replaces in place, which keeps the order of the file. Only the first entry with the
            // id is touched; a second one stays and is reported by problems().
            existing = business;
            return;
        }
    }
    m_businesses.append(business);
}

QStringList EtimsConfig::problems() const {
    QStringList found;
    QSet<QString> businessIds;
    QMap<QString, QString> controlUnits;
    for (const BusinessConfig& business : m_businesses) {
        found << business.problems();
        if (businessIds.contains(business.businessId))
            found << QStringLiteral("business %1 is configured twice").arg(business.businessId);
        businessIds.insert(business.businessId);
        // PIN A123456789Z with branch 00 gives the key "A123456789Z-00". Two businesses with one
        // key would draw on the same invoice sequence, so the clash counts as a problem even when
        // each is valid alone.
        const QString unit = business.senderKey();
        if (controlUnits.contains(unit))
            found << QStringLiteral("businesses %1 and %2 both use KRA PIN and branch %3")
                         .arg(controlUnits.value(unit), business.businessId, unit);
        // Overwrites the earlier claimant, so with three businesses on one unit the messages name
        // the first with the second and the second with the third.
        controlUnits.insert(unit, business.businessId);
    }
    return found;
}
