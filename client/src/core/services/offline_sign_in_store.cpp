/*
 * Keeps one sign-in in a local box so that it can be found again by business code and e-mail.
 * save() writes normalised values under fixed keys, replacing the earlier sign-in, and find()
 * normalises its arguments the same way before comparing. While the box is absent or closed,
 * saving and clearing do nothing and finding gives none.
 */
#include "core/services/offline_sign_in_store.h"

#include "core/store/box.h"

#include <QJsonObject>

namespace {

const QString kBusinessCode = QStringLiteral("businessCode");
const QString kEmail = QStringLiteral("email");
const QString kVerifier = QStringLiteral("verifier");
const QString kSession = QStringLiteral("session");
const QString kUser = QStringLiteral("user");

// Used for both saving and finding, so " ab1 " matches a saved "AB1"; a change here would stop
// codes already stored from matching.
QString normalizedCode(const QString& code) {
    return code.trimmed().toUpper();
}

QString normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

}  // namespace

bool OfflineSignInStore::isAvailable() const {
    return m_box && m_box->isOpen();
}

BackendRecord OfflineSignInStore::keptUser(const BackendRecord& user) {
    const QJsonObject full = user.toJson();
    QJsonObject kept;
    // Only these fields of the user reach the disk. A field the record lacks is left out, not
    // stored as null.
    for (const char* key : {"id", "collectionId", "collectionName", "email", "name", "role", "business_id"}) {
        const QString name = QLatin1String(key);
        if (full.contains(name)) kept.insert(name, full.value(name));
    }
    return BackendRecord::fromJson(kept);
}

void OfflineSignInStore::save(const SavedSignIn& signIn) {
    if (!isAvailable()) return;
    const QMap<BoxKey, QVariant> entries{
        {kBusinessCode, normalizedCode(signIn.businessCode)},   {kEmail, normalizedEmail(signIn.email)},
        {kVerifier, QString::fromLatin1(signIn.verifier)},      {kSession, signIn.session},
        {kUser, keptUser(signIn.user).toJson().toVariantMap()},
    };
    // Written in one call, so the verifier, session and user belong to the same sign-in.
    m_box->putAll(entries);
    // The box's file is a log: without this, every earlier verifier would stay in it.
    m_box->compact();
}

// Matches code and e-mail only. The verifier is handed back unchecked, so the caller must test the
// password against it.
std::optional<OfflineSignInStore::SavedSignIn> OfflineSignInStore::find(const QString& businessCode,
                                                                        const QString& email) const {
    if (!isAvailable()) return std::nullopt;
    const QString savedCode = m_box->get(kBusinessCode).toString();
    const QString savedEmail = m_box->get(kEmail).toString();
    const QByteArray verifier = m_box->get(kVerifier).toString().toLatin1();
    // Checked before the comparison, as an empty box would otherwise match a blank code and
    // e-mail.
    if (savedCode.isEmpty() || verifier.isEmpty()) return std::nullopt;
    if (savedCode != normalizedCode(businessCode) || savedEmail != normalizedEmail(email))
        return std::nullopt;
    SavedSignIn saved;
    saved.businessCode = savedCode;
    saved.email = savedEmail;
    saved.verifier = verifier;
    saved.session = m_box->get(kSession).toMap();
    // Reverses the conversion made in save(); the user holds just the fields keptUser() let
    // through.
    saved.user = BackendRecord::fromJson(QJsonObject::fromVariantMap(m_box->get(kUser).toMap()));
    return saved;
}

void OfflineSignInStore::clear() {
    if (!isAvailable()) return;
    m_box->clear();
}
