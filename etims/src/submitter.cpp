/*
 * Finds sales that wait for submission and queues each with the sender of its business. prepare
 * must run before start: it takes the lock and creates a sender for each initialised business. Two
 * paths then feed the senders: sweep signs in, refreshes which businesses are Kenyan, subscribes
 * and lists the waiting sales, while onSaleChanged passes on sales from the live stream. Both rely
 * on m_kenyan holding only businesses that have a sender. The sweep is a coroutine, so stream
 * events and timers can run while it is suspended.
 */
#include "submitter.h"

#include "oscu_client.h"
#include "private_file.h"
#include "sale_fields.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/services/pocketbase_service.h"
#include "core/services/pocketbase_service_collections.h"
#include "core/store/box_error.h"

#include <QDebug>
#include <QDir>

namespace {

const QString kKenya = QStringLiteral("Kenya");
constexpr int kStreamWatchMs = 1000;

// An empty status counts as waiting, the same as pending. The brackets tie both status tests to
// the business; without them, pending sales of other businesses could match too.
QString waitingSalesFilter(const QString& businessId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && (") + PocketBaseService::filterEquals(SaleFields::status, QString()) +
           QStringLiteral(" || ") + PocketBaseService::filterEquals(SaleFields::status, SaleFields::pending) +
           u')';
}

}  // namespace

Submitter::Submitter(QString serverUrl, QString adminEmail, QString adminPassword, EtimsConfig config,
                     SubmitterSettings settings, QObject* parent)
    : QObject(parent),
      m_admin(std::move(serverUrl), std::move(adminEmail), std::move(adminPassword),
              settings.serverTimeoutMs),
      m_config(std::move(config)),
      m_settings(std::move(settings)) {
    m_sweepTimer.setInterval(m_settings.sweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, [this] { sweep(); });
    m_streamWatch.setInterval(kStreamWatchMs);
    connect(&m_streamWatch, &QTimer::timeout, this, &Submitter::watchStream);
}

Submitter::~Submitter() = default;

QString Submitter::journalPath(const QString& dataDirectory, const BusinessConfig& business) {
    return QDir(dataDirectory).filePath(QStringLiteral("journal/%1.jsonl").arg(business.senderKey()));
}

void Submitter::prepare() {
    const QStringList problems = m_config.problems();
    if (!problems.isEmpty()) throw ConfigError(problems.join(QStringLiteral("; ")));

    // The directories come first because the lock file lies in one of them, and the lock comes
    // before addSender because opening a journal rewrites its file.
    PrivateFile::ensureDirectory(m_settings.dataDirectory);
    PrivateFile::ensureDirectory(QDir(m_settings.dataDirectory).filePath(QStringLiteral("journal")));
    try {
        // Two submitters on one journal could give one invoice number to two sales.
        m_lock = std::make_unique<FileLock>(
            QDir(m_settings.dataDirectory).filePath(QStringLiteral("zano-etims.lock")));
    } catch (const BoxError&) {
        throw StateFileError(
            QStringLiteral("another zano-etims is already running with %1").arg(m_settings.dataDirectory));
    }

    for (const BusinessConfig& business : m_config.businesses()) {
        // Skipped with a warning, not an error, so that one unfinished business does not keep the
        // others from submitting.
        if (!business.isInitialised()) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Business %1 is configured but its device is not initialised; "
                                        "run zano-etims init --business %1")
                                        .arg(business.businessId);
            continue;
        }
        addSender(business);
    }
    if (m_senders.isEmpty() && m_settings.simulatorUrl.isEmpty())
        qWarning().noquote() << QStringLiteral(
            "⚠️ No initialised business is configured; nothing will be submitted");
}

// Expects a business without a sender, since insert would replace the pointer under the same id.
// The sender takes over the journal and has this object as its parent. Starting it is left to the
// caller: start does it for the configured businesses, enrolWithSimulator for the ones added
// later.
void Submitter::addSender(const BusinessConfig& business) {
    auto journal = SubmissionJournal::open(journalPath(m_settings.dataDirectory, business));
    if (const auto& open = journal->openAssignment())
        qInfo().noquote() << QStringLiteral(
                                 "[%1] invoice %2 of sale %3 was sent before the last stop; it is "
                                 "settled first")
                                 .arg(business.senderKey())
                                 .arg(open->invoiceNo)
                                 .arg(open->saleId);
    m_senders.insert(business.businessId, new BranchSender(business, std::move(journal), m_admin,
                                                           m_settings.oscuTimeoutMs, m_settings.retry, this));
}

// Runs in each sweep when a simulator is set. A business that is turned down is left out of
// m_config, so the next sweep tries it again; an enrolled one is found there and skipped from then
// on.
QCoro::Task<void> Submitter::enrolWithSimulator() {
    const QList<BackendRecord> kenyan = co_await m_admin.client().getFullList(
        Collections::businesses, PocketBaseService::filterEquals(QStringLiteral("country"), kKenya));
    for (const BackendRecord& record : kenyan) {
        if (m_config.find(record.id())) continue;
        BusinessConfig business;
        business.businessId = record.id();
        // A made-up PIN of the right form, the same for the business every time.
        const quint32 digits = qHash(record.id(), 0x5eed) % 1000000000u;
        // Nine digits, padded with zeros: 42 gives P000000042S.
        business.kraPin = QStringLiteral("P%1S").arg(digits, 9, 10, QChar(u'0'));
        business.deviceSerial = QStringLiteral("SIM-") + record.id();
        business.environment = m_settings.simulatorUrl;
        OscuClient client(*OscuEnvironment::fromName(business.environment), m_settings.oscuTimeoutMs);
        const OscuAnswer answer =
            co_await client.initialise(business.kraPin, business.branchId, business.deviceSerial);
        const QJsonObject info = answer.data.value(QStringLiteral("info")).toObject();
        business.communicationKey = info.value(QStringLiteral("cmcKey")).toString();
        business.controlUnitId = info.value(QStringLiteral("sdcId")).toString();
        business.mrcNo = info.value(QStringLiteral("mrcNo")).toString();
        if (answer.verdict() != OscuVerdict::Success || business.communicationKey.isEmpty()) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Business %1 could not be initialised at the simulator: %2")
                                        .arg(record.id(), answer.describe());
            continue;
        }
        // Tried out on a copy, so that a business whose settings are rejected leaves m_config and
        // the saved file as they were.
        EtimsConfig extended = m_config;
        extended.put(business);
        if (const QStringList problems = extended.problems(); !problems.isEmpty()) {
            qWarning().noquote() << QStringLiteral("⚠️ Business %1 cannot be enrolled: %2")
                                        .arg(record.id(), problems.join(QStringLiteral("; ")));
            continue;
        }
        m_config = extended;
        m_config.save(QDir(m_settings.dataDirectory).filePath(EtimsConfig::kFileName));
        addSender(business);
        // The loop in start ran before this sender existed, so it must be started here.
        m_senders.value(business.businessId)->start();
        qInfo().noquote()
            << QStringLiteral("✅ Business %1 (%2) enrolled with the simulator as KRA PIN %3, control unit %4")
                   .arg(record.id(), record.getString(QStringLiteral("business_name")), business.kraPin,
                        business.controlUnitId);
    }
}

void Submitter::start() {
    qInfo().noquote() << QStringLiteral("zano-etims: watching %1 for the sales of %2 business(es)")
                             .arg(m_admin.client().baseUrl())
                             .arg(m_senders.size());
    for (BranchSender* sender : std::as_const(m_senders)) sender->start();
    m_sweepTimer.start();
    m_streamWatch.start();
    sweep();
}

// Only one sweep runs at a time. A call during a running one sets m_sweepAgain and returns, and
// the loop then makes one more round, however many calls came in, so a change that an earlier step
// had already passed is still picked up.
QCoro::Task<void> Submitter::sweep() {
    if (m_sweeping) {
        m_sweepAgain = true;
        co_return;
    }
    m_sweeping = true;
    do {
        // Cleared before the work, not after it, so that a request arriving during the round is
        // not lost.
        m_sweepAgain = false;
        const Outcome<void> swept = co_await attempt([this]() -> QCoro::Task<> {
            co_await m_admin.ensureSignedIn();
            // Order matters from here: enrolment may add senders, refreshBusinesses fills m_kenyan
            // from the senders, and subscribe comes before the listing so that a sale created in
            // between arrives one way or the other. A sale may arrive both ways, so enqueue can be
            // called twice for it.
            if (!m_settings.simulatorUrl.isEmpty()) co_await enrolWithSimulator();
            co_await refreshBusinesses();
            co_await subscribe();
            // Copies: the sets may change while a request is under way.
            const QSet<QString> kenyan = m_kenyan;
            for (const QString& businessId : kenyan) {
                const QList<BackendRecord> sales = co_await m_admin.client().getFullList(
                    Collections::sales, waitingSalesFilter(businessId), QStringLiteral("created"));
                // Not null: m_kenyan is filled only from the keys of m_senders, and no sender is
                // removed from there.
                BranchSender* sender = m_senders.value(businessId);
                for (const BackendRecord& sale : sales) sender->enqueue(sale.id(), sale.created());
            }
        });
        // A failed round is not repeated at once, unless another sweep was asked for meanwhile;
        // otherwise the timer or the next trigger brings the new try.
        if (!swept) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Looking for waiting sales failed: %1; trying again in %2 s")
                                        .arg(swept.errorText())
                                        .arg(m_settings.sweepIntervalMs / 1000.0);
            m_admin.forgetTokenAfter(swept.errorAs<BackendError>());
        }
    } while (m_sweepAgain);
    m_sweeping = false;
}

QCoro::Task<void> Submitter::refreshBusinesses() {
    const QList<QString> businessIds = m_senders.keys();
    for (const QString& businessId : businessIds) {
        // A business that is not found gets a placeholder for its country, so it is handled like
        // one outside Kenya.
        const std::optional<BackendRecord> business =
            co_await m_admin.findOne(Collections::businesses, businessId);
        const QString country =
            business ? business->getString(QStringLiteral("country")) : QStringLiteral("(no such business)");
        if (country == kKenya) {
            m_kenyan.insert(businessId);
        } else if (m_kenyan.remove(businessId)) {
            // remove returns true only if the business counted as Kenyan until now, so the queue
            // is dropped once, at the change.
            m_senders.value(businessId)->dropQueued();
        }
        if (m_reportedCountry.value(businessId) != country) {
            m_reportedCountry.insert(businessId, country);
            if (country != kKenya)
                qWarning().noquote() << QStringLiteral(
                                            "⚠️ Business %1 is configured but its country is %2, not "
                                            "Kenya; its sales are left alone")
                                            .arg(businessId,
                                                 country.isEmpty() ? QStringLiteral("empty") : country);
        }
    }
}

// Each flag is set only after its subscription succeeded, so after a failure the next sweep tries
// just the missing one again.
QCoro::Task<void> Submitter::subscribe() {
    if (!m_salesSubscribed) {
        co_await m_admin.client().subscribe(Collections::sales, QStringLiteral("*"), QString(),
                                            [this](const RealtimeEvent& event) { onSaleChanged(event); });
        m_salesSubscribed = true;
        // Counts the stream as up from here, so that watchStream does not start a needless sweep
        // for the first connection.
        m_streamWasUp = true;
    }
    if (!m_businessesSubscribed) {
        // A new business, or one whose country changed, is taken into account at once.
        co_await m_admin.client().subscribe(Collections::businesses, QStringLiteral("*"), QString(),
                                            [this](const RealtimeEvent&) { sweep(); });
        m_businessesSubscribed = true;
    }
}

void Submitter::onSaleChanged(const RealtimeEvent& event) {
    if (event.action != u"create" && event.action != u"update") return;
    const QString businessId = event.record.getString(QStringLiteral("business_id"));
    // A sale skipped here is not lost if its business becomes Kenyan later: the sweep that adds
    // the business to the set also lists its waiting sales.
    if (!m_kenyan.contains(businessId)) return;
    if (!SaleFields::isWaiting(event.record.getString(SaleFields::status))) return;
    m_senders.value(businessId)->enqueue(event.record.id(), event.record.created());
}

void Submitter::watchStream() {
    if (!m_salesSubscribed) return;
    const bool up = m_admin.client().isRealtimeConnected();
    // Changes made while the stream was down were not delivered.
    if (up && !m_streamWasUp) sweep();
    m_streamWasUp = up;
}
