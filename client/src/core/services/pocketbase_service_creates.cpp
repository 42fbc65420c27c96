#include "core/services/pocketbase_service.h"

#include "core/backend/backend_error.h"

#include <QDebug>

namespace {

const QString kRecordIdAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
constexpr int kRecordIdLength = 15;

// Fields the server takes but never shows; a record cannot be compared on them.
bool isWriteOnly(const QString& field) {
    return field == QLatin1String("password") || field == QLatin1String("passwordConfirm") ||
           field == QLatin1String("oldPassword");
}

bool sameValue(const QJsonValue& stored, const QJsonValue& sent) {
    if (stored.isDouble() && sent.isDouble()) return stored.toDouble() == sent.toDouble();
    return stored == sent;
}

// Whether the record holds every readable field of the body as sent.
bool holdsBody(const BackendRecord& record, const QJsonObject& body) {
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (isWriteOnly(it.key())) continue;
        if (!sameValue(record.value(it.key()), it.value())) return false;
    }
    return true;
}

bool hasWriteOnlyField(const QJsonObject& body) {
    for (auto it = body.begin(); it != body.end(); ++it)
        if (isWriteOnly(it.key())) return true;
    return false;
}

}  // namespace

QString PocketBaseService::newRecordId() const {
    return randomText(kRecordIdAlphabet, kRecordIdLength, m_randomWords);
}

QCoro::Task<BackendRecord> PocketBaseService::_createOnce(BackendClient& client, QString collection,
                                                          QString recordId, QJsonObject body) {
    std::optional<BackendError> refusal;
    try {
        QJsonObject withId = body;
        withId.insert(QStringLiteral("id"), recordId);
        co_return co_await client.create(collection, withId);
    } catch (const BackendError& error) {
        if (error.status() != 400) throw;
        refusal = error;
    }

    // The server refuses an id it already holds. If it holds it because an earlier attempt of
    // this same submission was created although its answer never came, that record is ours.
    std::optional<BackendRecord> earlier;
    try {
        earlier = co_await client.getOne(collection, recordId);
    } catch (const std::exception&) {
        // Not there (or not readable): the refusal stands for itself.
    }
    const QString businessId = body.value(QStringLiteral("business_id")).toString();
    if (!earlier || (body.contains(QStringLiteral("business_id")) &&
                     earlier->getString(QStringLiteral("business_id")) != businessId))
        throw *refusal;

    if (holdsBody(*earlier, body) && !hasWriteOnlyField(body)) {
        qInfo().noquote()
            << QStringLiteral("✅ %1 %2 was created by an earlier attempt").arg(collection, recordId);
        co_return *earlier;
    }
    // The form may have changed between the attempts; the record takes what was sent last.
    qInfo().noquote() << QStringLiteral("✅ %1 %2 was created by an earlier attempt; updating it to this one")
                             .arg(collection, recordId);
    co_return co_await client.update(collection, recordId, body);
}
