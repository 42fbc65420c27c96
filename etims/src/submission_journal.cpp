/*
 * Keeps an invoice sequence in step between memory and disk. The methods that change it build a
 * JSON entry for append, which writes and syncs the line and then gives the same entry to apply;
 * opening a journal feeds the stored lines to apply too, so live calls and replay reach the state
 * by one path. An assigned entry opens a number, and a signed, refused or taken entry must settle
 * it before the next can be opened.
 */
#include "submission_journal.h"

#include "private_file.h"

#include "core/store/box_error.h"

#include <QDebug>
#include <QJsonDocument>

#include <fcntl.h>

#include <algorithm>

namespace {

// Entry types: the first four are the live steps, the last three the compact form.
const QString kAssigned = QStringLiteral("assigned");
const QString kSigned = QStringLiteral("signed");
const QString kRefused = QStringLiteral("refused");
const QString kTaken = QStringLiteral("taken");
const QString kSequence = QStringLiteral("sequence");
const QString kReceipt = QStringLiteral("receipt");
const QString kRefusal = QStringLiteral("refusal");

QJsonObject refusalEntry(const QString& type, const QString& saleId, const SaleRefusal& refusal) {
    return QJsonObject{{"type", type},
                       {"sale", saleId},
                       {"invcNo", refusal.invoiceNo},
                       {"code", refusal.code},
                       {"message", refusal.message}};
}

SaleRefusal refusalFrom(const QJsonObject& entry) {
    return SaleRefusal{entry.value(QStringLiteral("invcNo")).toInteger(),
                       entry.value(QStringLiteral("code")).toString(),
                       entry.value(QStringLiteral("message")).toString()};
}

}  // namespace

SubmissionJournal::SubmissionJournal(QString path) : m_path(std::move(path)) {}

// Order matters: the old contents are replayed in full before the rewrite, so a journal that
// contradicts itself throws with its file untouched.
std::unique_ptr<SubmissionJournal> SubmissionJournal::open(const QString& path) {
    std::unique_ptr<SubmissionJournal> journal(new SubmissionJournal(path));
    journal->replay(PrivateFile::read(path));
    const QByteArray compact = journal->compacted();
    PrivateFile::writeAtomically(path, compact);
    try {
        // Opened only after the rewrite, so that the handle belongs to the compact file;
        // O_NOFOLLOW makes the open fail if the path is a symbolic link.
        journal->m_file = PosixFile::open(path, O_WRONLY | O_NOFOLLOW);
    } catch (const BoxError& error) {
        throw StateFileError(error.message());
    }
    journal->m_size = compact.size();
    return journal;
}

// m_file stays unopened and the file is not compacted, so a journal from this call serves the
// lookups, not the calls that record something.
std::unique_ptr<SubmissionJournal> SubmissionJournal::read(const QString& path) {
    std::unique_ptr<SubmissionJournal> journal(new SubmissionJournal(path));
    journal->replay(PrivateFile::read(path));
    return journal;
}

void SubmissionJournal::replay(const QByteArray& contents) {
    // split gives one piece more than there are line breaks: two finished lines give three pieces,
    // the last one empty, while a cut-off line is itself the last piece.
    const QList<QByteArray> lines = contents.split('\n');
    // The part after the last line break is a line a crash cut short, or nothing.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        if (!document.isObject())
            throw StateFileError(QStringLiteral("%1, line %2: not a journal entry").arg(m_path).arg(i + 1));
        try {
            apply(document.object());
        } catch (const StateFileError& problem) {
            throw StateFileError(
                QStringLiteral("%1, line %2: %3").arg(m_path).arg(i + 1).arg(problem.message()));
        }
    }
    if (!lines.isEmpty() && !lines.last().isEmpty())
        qWarning().noquote() << QStringLiteral("⚠️ %1: dropped an unfinished last entry").arg(m_path);
}

// The sequence, receipts and refusals change only here. Compact entries set their part directly,
// while live ones are checked against the open number. With last at 4, assigned 5 opens number 5;
// signed or taken moves last to 5, so 6 is next, while refused leaves last at 4, so 5 is given out
// again.
void SubmissionJournal::apply(const QJsonObject& entry) {
    const QString type = entry.value(QStringLiteral("type")).toString();
    const QString saleId = entry.value(QStringLiteral("sale")).toString();
    const qint64 invoiceNo = entry.value(QStringLiteral("invcNo")).toInteger();

    if (type == kSequence) {
        m_lastInvoiceNo = entry.value(QStringLiteral("last")).toInteger();
    } else if (type == kReceipt) {
        m_receipts.insert(saleId, SignedReceipt::fromJson(entry.value(QStringLiteral("receipt")).toObject()));
    } else if (type == kRefusal) {
        m_refusals.insert(saleId, refusalFrom(entry));
    } else if (type == kAssigned) {
        if (m_open) throw StateFileError(QStringLiteral("a number was given while another was open"));
        if (invoiceNo != m_lastInvoiceNo + 1)
            throw StateFileError(
                QStringLiteral("number %1 does not follow %2").arg(invoiceNo).arg(m_lastInvoiceNo));
        m_open =
            InvoiceAssignment{saleId, invoiceNo, entry.value(QStringLiteral("request")).toString().toUtf8()};
    } else if (type == kSigned || type == kRefused || type == kTaken) {
        // A taken entry needs to match only the number, as it stores nothing under the sale id;
        // the other two file a receipt or a refusal under that id, so it must match as well.
        if (!m_open || m_open->invoiceNo != invoiceNo || (type != kTaken && m_open->saleId != saleId))
            throw StateFileError(
                QStringLiteral("settles number %1, which is not the open one").arg(invoiceNo));
        if (type == kSigned) {
            m_receipts.insert(saleId,
                              SignedReceipt::fromJson(entry.value(QStringLiteral("receipt")).toObject()));
            m_refusals.remove(saleId);
            m_lastInvoiceNo = invoiceNo;
        } else if (type == kRefused) {
            m_refusals.insert(saleId, refusalFrom(entry));
        } else {
            // No receipt and no refusal is stored, so the sale remains unsettled and can be
            // assigned the next number.
            m_lastInvoiceNo = invoiceNo;
        }
        m_open.reset();
    } else {
        throw StateFileError(QStringLiteral("unknown entry type %1").arg(type));
    }
}

QByteArray SubmissionJournal::compacted() const {
    QList<std::pair<QString, SignedReceipt>> receipts;
    for (auto it = m_receipts.begin(); it != m_receipts.end(); ++it) receipts.append({it.key(), it.value()});
    std::sort(receipts.begin(), receipts.end(),
              [](const auto& a, const auto& b) { return a.second.invoiceNo < b.second.invoiceNo; });

    QByteArray text;
    const auto line = [&text](const QJsonObject& entry) {
        text += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    };
    // Must come first: apply checks an assigned entry against the last number, so the open
    // assignment at the end replays only once this is set.
    line(QJsonObject{{"type", kSequence}, {"last", m_lastInvoiceNo}});
    for (const auto& [saleId, receipt] : receipts)
        line(QJsonObject{{"type", kReceipt}, {"sale", saleId}, {"receipt", receipt.toJson()}});
    for (auto it = m_refusals.begin(); it != m_refusals.end(); ++it)
        line(refusalEntry(kRefusal, it.key(), it.value()));
    // Written as a live entry, so that after a restart it can still be settled by an ordinary
    // signed, refused or taken entry.
    if (m_open)
        line(QJsonObject{{"type", kAssigned},
                         {"sale", m_open->saleId},
                         {"invcNo", m_open->invoiceNo},
                         {"request", QString::fromUtf8(m_open->request)}});
    return text;
}

// The line is synced before apply changes the memory state, so a failed write leaves that state
// and m_size as they were. The entry must be one that apply accepts, because a rejected line would
// already be in the file and stop the next replay; hence the checks in assign and requireOpen.
void SubmissionJournal::append(const QJsonObject& entry) {
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    try {
        m_file.writeAt(m_size, line);
        m_file.sync();
    } catch (const BoxError& error) {
        // A part of the line may have reached the file; cut it off so the next entry starts clean.
        try {
            m_file.truncate(m_size);
        } catch (const BoxError&) {
        }
        throw StateFileError(error.message());
    }
    m_size += line.size();
    apply(entry);
}

std::optional<SignedReceipt> SubmissionJournal::receiptOf(const QString& saleId) const {
    const auto it = m_receipts.find(saleId);
    if (it == m_receipts.end()) return std::nullopt;
    return it.value();
}

std::optional<SaleRefusal> SubmissionJournal::refusalOf(const QString& saleId) const {
    const auto it = m_refusals.find(saleId);
    if (it == m_refusals.end()) return std::nullopt;
    return it.value();
}

// The reference points into m_open, which apply resets when the number is settled, so callers copy
// what they need into the entry before append runs.
const InvoiceAssignment& SubmissionJournal::requireOpen() const {
    if (!m_open) throw StateFileError(QStringLiteral("%1: no invoice number is open").arg(m_path));
    return *m_open;
}

void SubmissionJournal::assign(const QString& saleId, qint64 invoiceNo, const QByteArray& request) {
    if (m_open)
        throw StateFileError(
            QStringLiteral("%1: number %2 is still open").arg(m_path).arg(m_open->invoiceNo));
    if (invoiceNo != nextInvoiceNo())
        throw StateFileError(QStringLiteral("%1: the next number is %2, not %3")
                                 .arg(m_path)
                                 .arg(nextInvoiceNo())
                                 .arg(invoiceNo));
    // The request is stored as a JSON string, so it has to be valid UTF-8 to come back byte for
    // byte.
    append(QJsonObject{{"type", kAssigned},
                       {"sale", saleId},
                       {"invcNo", invoiceNo},
                       {"request", QString::fromUtf8(request)}});
}

void SubmissionJournal::recordSigned(const SignedReceipt& receipt) {
    const InvoiceAssignment& open = requireOpen();
    SignedReceipt settled = receipt;
    // The open number replaces the one in the caller's receipt, so receipt and sequence cannot
    // disagree.
    settled.invoiceNo = open.invoiceNo;
    append(QJsonObject{
        {"type", kSigned}, {"sale", open.saleId}, {"invcNo", open.invoiceNo}, {"receipt", settled.toJson()}});
}

void SubmissionJournal::recordRefused(const QString& code, const QString& message) {
    const InvoiceAssignment& open = requireOpen();
    append(refusalEntry(kRefused, open.saleId, SaleRefusal{open.invoiceNo, code, message}));
}

// The other trade invoice number is kept in the file only: apply does not read it, and the next
// compaction drops it.
void SubmissionJournal::recordTakenElsewhere(const QString& otherTradeInvoiceNo) {
    const InvoiceAssignment& open = requireOpen();
    append(QJsonObject{{"type", kTaken},
                       {"sale", open.saleId},
                       {"invcNo", open.invoiceNo},
                       {"trdInvcNo", otherTradeInvoiceNo}});
}

void SubmissionJournal::recordInvalid(const QString& saleId, const QString& message) {
    // Uses the compact refusal type, which apply accepts whether or not a number is open; a live
    // refused entry would have to match the open one. The 0 means that no number was given.
    append(refusalEntry(kRefusal, saleId, SaleRefusal{0, QStringLiteral("invalid"), message}));
}
