#include "branch_sender.h"

#include "admin_session.h"
#include "sale_fields.h"
#include "sales_request.h"

#include "core/async/attempt.h"
#include "core/async/next_emission.h"
#include "core/backend/backend_error.h"
#include "core/services/pocketbase_service_collections.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace {

QJsonObject statusFields(const QString& status, qint64 attempts) {
    return QJsonObject{{SaleFields::status, status}, {SaleFields::attempts, attempts}};
}

QJsonObject refusedFields(qint64 attempts, const QString& code, const QString& message) {
    QJsonObject fields = statusFields(SaleFields::failed, attempts);
    fields.insert(SaleFields::resultCode, code);
    fields.insert(SaleFields::resultMessage, message);
    return fields;
}

QJsonObject signedFields(const SignedReceipt& receipt, const QString& invoiceId,
                         const QString& verificationUrl, qint64 attempts) {
    return QJsonObject{{SaleFields::status, SaleFields::submitted},
                       {SaleFields::invoiceId, invoiceId},
                       {SaleFields::attempts, attempts},
                       {SaleFields::signature, receipt.signature},
                       {SaleFields::internalData, receipt.internalData},
                       {SaleFields::signedAt, receipt.signedAt},
                       {SaleFields::verificationUrl, verificationUrl},
                       {SaleFields::resultCode, QString()},
                       {SaleFields::resultMessage, QString()}};
}

QString tradeInvoiceNoOf(const QByteArray& request) {
    return QJsonDocument::fromJson(request).object().value(QStringLiteral("trdInvcNo")).toString();
}

qint64 attemptsOf(const std::optional<BackendRecord>& sale) {
    return sale ? sale->getInt(SaleFields::attempts) : 0;
}

}  // namespace

BranchSender::BranchSender(BusinessConfig business, std::unique_ptr<SubmissionJournal> journal,
                           AdminSession& admin, int oscuTimeoutMs, RetryTiming timing, QObject* parent)
    : QObject(parent),
      m_business(std::move(business)),
      m_journal(std::move(journal)),
      m_admin(admin),
      m_oscu(*OscuEnvironment::fromName(m_business.environment), oscuTimeoutMs),
      m_timing(timing) {}

BranchSender::~BranchSender() = default;

void BranchSender::enqueue(const QString& saleId, const QString& created) {
    if (m_queuedCreated.contains(saleId)) return;
    m_queuedCreated.insert(saleId, created);
    m_queue.insert({created, saleId});
    emit queueChanged();
}

void BranchSender::dropQueued() {
    m_queue.clear();
    m_queuedCreated.clear();
}

void BranchSender::dequeue(const QString& saleId) {
    const auto it = m_queuedCreated.find(saleId);
    if (it == m_queuedCreated.end()) return;
    m_queue.erase({it.value(), saleId});
    m_queuedCreated.erase(it);
}

QString BranchSender::nextSaleId() const {
    if (const auto& open = m_journal->openAssignment()) return open->saleId;
    return m_queue.empty() ? QString() : m_queue.begin()->second;
}

void BranchSender::start() {
    if (m_started) return;
    m_started = true;
    run();
}

int BranchSender::nextPauseMs() {
    const int doublings = std::min(m_failures++, 20);
    const qint64 pause = qint64(m_timing.retryBaseMs) << doublings;
    return int(std::min<qint64>(pause, m_timing.retryMaxMs));
}

OscuCredentials BranchSender::credentials() const {
    return OscuCredentials{m_business.kraPin, m_business.branchId, m_business.communicationKey};
}

QString BranchSender::saleLabel(const std::optional<BackendRecord>& sale, const QString& saleId) const {
    const QString receipt = sale ? sale->getString(QStringLiteral("receipt_no")) : QString();
    return receipt.isEmpty() ? QStringLiteral("sale %1").arg(saleId)
                             : QStringLiteral("sale %1 (%2)").arg(receipt, saleId);
}

QCoro::Task<void> BranchSender::run() {
    for (;;) {
        const QString saleId = nextSaleId();
        if (saleId.isEmpty()) {
            co_await nextEmission(this, &BranchSender::queueChanged);
            continue;
        }
        const Outcome<Step> handled = co_await attempt(handleSale(saleId));
        if (!handled) {
            qWarning().noquote() << QStringLiteral("⚠️ [%1] sale %2: %3; trying again later")
                                        .arg(m_business.senderKey(), saleId, handled.errorText());
            m_admin.forgetTokenAfter(handled.errorAs<BackendError>());
        }
        const Step step = handled ? *handled : Step::Wait;
        if (step == Step::Wait) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(nextPauseMs()));
            continue;
        }
        m_failures = 0;
        if (step == Step::Done) dequeue(saleId);
    }
}

QCoro::Task<void> BranchSender::updateSale(QString saleId, QJsonObject fields) {
    co_await m_admin.ensureSignedIn();
    const Outcome<BackendRecord> updated =
        co_await attempt(m_admin.client().update(Collections::sales, saleId, fields));
    const std::optional<BackendError> error = updated.errorAs<BackendError>();
    // A sale deleted meanwhile has nowhere to show its outcome; the journal keeps it.
    if (!error || error->status() != 404) updated.rethrow();
}

QCoro::Task<BranchSender::Step> BranchSender::handleSale(QString saleId) {
    const std::optional<BackendRecord> sale = co_await m_admin.findOne(Collections::sales, saleId);
    const std::optional<InvoiceAssignment>& open = m_journal->openAssignment();
    // A number already given to this sale is settled first, whatever the record says now.
    if (open && open->saleId == saleId) co_return co_await submitOpen(sale);

    const QString label = saleLabel(sale, saleId);
    if (!sale) {
        qInfo().noquote() << QStringLiteral("[%1] %2 no longer exists").arg(m_business.senderKey(), label);
        co_return Step::Done;
    }
    if (const std::optional<SignedReceipt> receipt = m_journal->receiptOf(saleId)) {
        // Signed before: the record only has to show it. A sale is never sent twice.
        co_return co_await settleSigned(sale, *receipt, std::max<qint64>(attemptsOf(sale), 1));
    }
    if (m_refusalsToWrite.contains(saleId)) {
        const QJsonObject refusal = m_refusalsToWrite.value(saleId);
        co_await updateSale(saleId, refusal);
        m_refusalsToWrite.remove(saleId);
        co_return Step::Done;
    }
    if (!SaleFields::isWaiting(sale->getString(SaleFields::status))) co_return Step::Done;

    const qint64 invoiceNo = m_journal->nextInvoiceNo();
    SalesRequest request;
    QString problem;
    try {
        request = buildSalesRequest(*sale, invoiceNo, m_business);
    } catch (const InvalidSale& invalid) {
        problem = invalid.message();
    }
    if (!problem.isEmpty()) {
        qWarning().noquote() << QStringLiteral("❌ [%1] %2 cannot be submitted: %3")
                                    .arg(m_business.senderKey(), label, problem);
        m_journal->recordInvalid(saleId, problem);
        co_await updateSale(saleId, refusedFields(attemptsOf(sale), QString(), problem));
        co_return Step::Done;
    }
    const std::optional<qint64> recordedTotal = centsFromJson(sale->value(QStringLiteral("total_amount")));
    if (recordedTotal && *recordedTotal != request.totals.total)
        qInfo().noquote() << QStringLiteral(
                                 "[%1] %2: total_amount %3 differs from the sum of its lines %4; "
                                 "the lines are reported")
                                 .arg(m_business.senderKey(), label,
                                      centsToJson(*recordedTotal).toVariant().toString(),
                                      centsToJson(request.totals.total).toVariant().toString());

    m_journal->assign(saleId, invoiceNo, QJsonDocument(request.body).toJson(QJsonDocument::Compact));
    m_outcomeUnknown = false;
    qInfo().noquote() << QStringLiteral("📤 [%1] %2 gets invoice number %3")
                             .arg(m_business.senderKey(), label)
                             .arg(invoiceNo);
    co_return co_await submitOpen(sale);
}

QCoro::Task<BranchSender::Lookup> BranchSender::lookUpOpen() {
    const InvoiceAssignment open = *m_journal->openAssignment();
    const OscuAnswer answer = co_await m_oscu.selectInvoice(credentials(), open.invoiceNo);
    Lookup lookup;
    if (answer.verdict() == OscuVerdict::NotFound) {
        lookup.found = Lookup::Found::Nothing;
    } else if (answer.verdict() == OscuVerdict::Success) {
        const QJsonObject held = answer.data.value(QStringLiteral("salesList")).toArray().at(0).toObject();
        const QString heldTradeNo = held.value(QStringLiteral("trdInvcNo")).toString();
        if (!heldTradeNo.isEmpty() && heldTradeNo != tradeInvoiceNoOf(open.request)) {
            lookup.found = Lookup::Found::Elsewhere;
            lookup.otherTradeInvoiceNo = heldTradeNo;
        } else if ((lookup.receipt = SignedReceipt::fromInvoiceDetails(open.invoiceNo, held))) {
            lookup.found = Lookup::Found::Ours;
        }
    }
    if (lookup.found == Lookup::Found::Unknown)
        qInfo().noquote() << QStringLiteral("[%1] looking up invoice %2 gave no result: %3")
                                 .arg(m_business.senderKey())
                                 .arg(open.invoiceNo)
                                 .arg(answer.describe());
    co_return lookup;
}

QCoro::Task<BranchSender::Step> BranchSender::submitOpen(std::optional<BackendRecord> sale) {
    const InvoiceAssignment open = *m_journal->openAssignment();
    const QString label = saleLabel(sale, open.saleId);
    const qint64 attemptsBefore = attemptsOf(sale);

    const auto settleLookup = [&](const Lookup& lookup) -> std::optional<Step> {
        if (lookup.found == Lookup::Found::Elsewhere) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ [%1] the authority holds invoice %2 for receipt %3, not "
                                        "for %4; the sale gets the next number")
                                        .arg(m_business.senderKey())
                                        .arg(open.invoiceNo)
                                        .arg(lookup.otherTradeInvoiceNo, label);
            m_journal->recordTakenElsewhere(lookup.otherTradeInvoiceNo);
            m_outcomeUnknown = false;
            // Kept first in line: the sale is given the next number at once.
            enqueue(open.saleId, {});
            return Step::Again;
        }
        return std::nullopt;
    };

    if (m_outcomeUnknown) {
        // The last request may have been signed without the answer arriving: ask before sending.
        const Lookup lookup = co_await lookUpOpen();
        if (lookup.found == Lookup::Found::Ours) {
            qInfo().noquote() << QStringLiteral("[%1] invoice %2 was already signed for %3")
                                     .arg(m_business.senderKey())
                                     .arg(open.invoiceNo)
                                     .arg(label);
            co_return co_await settleSigned(sale, *lookup.receipt, std::max<qint64>(attemptsBefore, 1));
        }
        if (const std::optional<Step> step = settleLookup(lookup)) co_return *step;
    }

    const qint64 attempts = attemptsBefore + 1;
    const OscuAnswer answer = co_await m_oscu.saveSales(credentials(), open.request);
    switch (answer.verdict()) {
        case OscuVerdict::Success: {
            const std::optional<SignedReceipt> receipt =
                SignedReceipt::fromSaleAnswer(open.invoiceNo, answer.data);
            if (receipt) co_return co_await settleSigned(sale, *receipt, attempts);
            break;  // success without a signature: the outcome is not known
        }
        case OscuVerdict::Duplicate: {
            const Lookup lookup = co_await lookUpOpen();
            if (lookup.found == Lookup::Found::Ours)
                co_return co_await settleSigned(sale, *lookup.receipt, attempts);
            if (const std::optional<Step> step = settleLookup(lookup)) co_return *step;
            break;
        }
        case OscuVerdict::Refused:
        case OscuVerdict::NotFound: {
            qWarning().noquote() << QStringLiteral(
                                        "❌ [%1] %2 refused: %3; invoice number %4 goes to the next sale")
                                        .arg(m_business.senderKey(), label, answer.describe())
                                        .arg(open.invoiceNo);
            m_journal->recordRefused(answer.resultCode, answer.resultMessage);
            m_outcomeUnknown = false;
            const QJsonObject refusal = refusedFields(attempts, answer.resultCode, answer.resultMessage);
            m_refusalsToWrite.insert(open.saleId, refusal);
            enqueue(open.saleId, {});
            co_await updateSale(open.saleId, refusal);
            m_refusalsToWrite.remove(open.saleId);
            co_return Step::Done;
        }
        case OscuVerdict::Unknown:
            break;
    }

    m_outcomeUnknown = true;
    qWarning().noquote() << QStringLiteral(
                                "⚠️ [%1] %2, invoice %3: no outcome (%4); the same request goes again "
                                "after a pause")
                                .arg(m_business.senderKey(), label)
                                .arg(open.invoiceNo)
                                .arg(answer.describe());
    co_await updateSale(open.saleId, statusFields(SaleFields::pending, attempts));
    co_return Step::Wait;
}

QCoro::Task<BranchSender::Step> BranchSender::settleSigned(std::optional<BackendRecord> sale,
                                                           SignedReceipt receipt, qint64 attempts) {
    const std::optional<InvoiceAssignment>& open = m_journal->openAssignment();
    const QString saleId = open ? open->saleId : (sale ? sale->id() : QString());
    if (open) {
        m_journal->recordSigned(receipt);
        m_outcomeUnknown = false;
    }
    const QString invoiceId = receipt.invoiceId(m_business.controlUnitId);
    const QString verificationUrl =
        m_oscu.environment().receiptLink(m_business.kraPin, m_business.branchId, receipt.signature);
    if (!sale || sale->getString(SaleFields::status) != SaleFields::submitted ||
        sale->getString(SaleFields::invoiceId) != invoiceId ||
        sale->getString(SaleFields::verificationUrl) != verificationUrl) {
        co_await updateSale(saleId, signedFields(receipt, invoiceId, verificationUrl, attempts));
    }
    qInfo().noquote() << QStringLiteral("✅ [%1] %2 signed: invoice %3, KRA invoice %4, verify at %5")
                             .arg(m_business.senderKey(), saleLabel(sale, saleId))
                             .arg(receipt.invoiceNo)
                             .arg(invoiceId, verificationUrl);
    co_return Step::Done;
}
