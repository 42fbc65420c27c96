/*
 * Plays a sales control unit in memory: it registers devices, checks and signs numbered sales, and
 * finds them again. handle is the single entry and sends test control paths to handleControl. For
 * other POST calls it first takes a queued fault, which may replace the work of handleControlUnit
 * or only hide its answer, and then records the call. A device has to be initialised before it can
 * send or look up sales, because those calls need the communication key that initialise returns.
 * Devices, invoices, faults and recorded requests live in the simulator object and are lost when
 * it ends.
 */
#include "oscu_simulator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

constexpr int kKenyaOffsetSeconds = 3 * 3600;

// A fixed offset of three hours is enough because Kenya has no daylight saving time, and it needs
// no time zone data. At 22:30 UTC this gives 01:30 on the next day, so the date can differ from
// the UTC date.
QDateTime kenyaNow() {
    return QDateTime::currentDateTimeUtc().toOffsetFromUtc(kKenyaOffsetSeconds);
}

// Builds the envelope shared by the control unit's answers. Refusals use it too, mostly with HTTP
// status 200, so a client has to read resultCd to learn whether a call succeeded. An empty data
// object is left out altogether.
QByteArray answer(const QString& code, const QString& message, const QJsonObject& data = {}) {
    QJsonObject body{{"resultCd", code},
                     {"resultMsg", message},
                     {"resultDt", kenyaNow().toString(QStringLiteral("yyyyMMddHHmmss"))}};
    if (!data.isEmpty()) body.insert(QStringLiteral("data"), data);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The text is twice as long as the byte count: 32 bytes give 64 upper-case hex characters.
QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& byte : raw) byte = char(QRandomGenerator::system()->bounded(256));
    return raw.toHex().toUpper();
}

// Encodes from the highest bit down, five bits to a character, and stops at length without
// padding. Fewer characters come back if the bytes run out: the 32 bytes of a SHA-256 hash give at
// most 51.
QString base32(const QByteArray& bytes, int length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString text;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        // Bits not yet used stay at the low end of buffer, and older ones are masked off by the
        // 31. For the bytes FF 00, the first gives index 31 ("7") and leaves three bits; the
        // second makes eleven, giving indexes 28 and 0 ("4" and "A") with one bit left over.
        while (bits >= 5 && text.size() < length) {
            text += QChar::fromLatin1(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    return text;
}

void log(const QString& line) {
    QTextStream(stdout) << line << Qt::endl;
}

}  // namespace

// The signing secret is drawn anew for each simulator object, so the same sale gets other
// signatures after a restart.
OscuSimulator::OscuSimulator(TaxableRule taxableRule, QSet<QString> approvedSerials)
    : m_taxableRule(taxableRule),
      m_approvedSerials(std::move(approvedSerials)),
      m_signingSecret(randomHex(32)) {}

HttpOutcome OscuSimulator::handle(const HttpRequest& request) {
    // Control calls leave before the fault queue and the request record, so a test can inspect the
    // simulator without using up a fault or adding to the record.
    if (request.path.startsWith("/_sim/")) return handleControl(request);
    if (request.method != "POST")
        return HttpOutcome::json(405, answer(QStringLiteral("912"), QStringLiteral("Use POST")));

    // Only the text after the last slash counts, so "/a/b/selectInvoiceDetails" and
    // "/selectInvoiceDetails" reach the same endpoint.
    const QString endpoint = QString::fromUtf8(request.path.mid(request.path.lastIndexOf('/') + 1));
    const std::optional<Fault> fault = takeFault(endpoint);
    Result result;
    // These four kinds answer without calling handleControlUnit, so no device, counter or invoice
    // changes and the same invoice number can be sent again.
    if (fault && fault->kind == u"code") {
        result = {HttpOutcome::json(200, answer(fault->code, fault->message)),
                  QStringLiteral("fault ") + fault->code};
    } else if (fault && fault->kind == u"http") {
        result = {HttpOutcome::json(fault->status, R"({"message":"simulated server error"})"),
                  QStringLiteral("fault http %1").arg(fault->status)};
    } else if (fault && fault->kind == u"drop") {
        result = {HttpOutcome::drop(), QStringLiteral("fault drop")};
    } else if (fault && fault->kind == u"hang") {
        result = {HttpOutcome::hold(), QStringLiteral("fault hang")};
    } else {
        result = handleControlUnit(endpoint, request);
        // The work is already done when the answer is replaced. A signed sale therefore stays
        // stored although the client gets no receipt: sending it again gives 994, and
        // selectInvoiceDetails returns the receipt.
        if (fault && fault->kind == u"drop_after_sign") {
            result.outcome = HttpOutcome::drop();
            result.summary += QStringLiteral(", answer dropped");
        } else if (fault && fault->kind == u"hang_after_sign") {
            result.outcome = HttpOutcome::hold();
            result.summary += QStringLiteral(", answer held back");
        }
    }

    // The body is parsed here a second time for the record alone. If it is not a JSON object, the
    // two invoice fields are undefined and QJsonObject leaves them out, while the raw text is
    // still kept under "body".
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    m_requests.append(QJsonObject{{"endpoint", endpoint},
                                  {"tin", QString::fromUtf8(request.headers.value("tin"))},
                                  {"bhfId", QString::fromUtf8(request.headers.value("bhfid"))},
                                  {"invcNo", body.value(QStringLiteral("invcNo"))},
                                  {"trdInvcNo", body.value(QStringLiteral("trdInvcNo"))},
                                  {"body", QString::fromUtf8(request.body)},
                                  {"outcome", result.summary}});
    // Passing all texts to one arg call fills the markers in a single pass, so a percent sign
    // inside a header value is not taken for a marker.
    log(QStringLiteral("%1 tin=%2 bhfId=%3 invcNo=%4 -> %5")
            .arg(endpoint, QString::fromUtf8(request.headers.value("tin")),
                 QString::fromUtf8(request.headers.value("bhfid")),
                 body.value(QStringLiteral("invcNo")).toVariant().toString(), result.summary));
    return result.outcome;
}

// Gives the oldest queued fault for the endpoint and uses up one of its calls; faults for other
// endpoints keep their place. With times at 2, the first call lowers it to 1 and the second
// removes the entry.
std::optional<OscuSimulator::Fault> OscuSimulator::takeFault(const QString& endpoint) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        if (m_faults[i].endpoint != endpoint) continue;
        // Copied before the entry may be removed, since removeAt would leave a reference dangling.
        const Fault fault = m_faults[i];
        if (--m_faults[i].times <= 0) m_faults.removeAt(i);
        return fault;
    }
    return std::nullopt;
}

OscuSimulator::Result OscuSimulator::handleControlUnit(const QString& endpoint, const HttpRequest& request) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (!document.isObject())
        return {HttpOutcome::json(200, answer(QStringLiteral("911"),
                                              QStringLiteral("The request body is empty or not JSON"))),
                QStringLiteral("911")};
    const QJsonObject body = document.object();
    // Initialisation comes before the credential check because the caller has no communication key
    // yet.
    if (endpoint == u"selectInitOsdcInfo") return initialise(body);

    Result refusal;
    Device* device = deviceFor(request, &refusal);
    if (!device) return refusal;
    // The body may leave out these fields, but a value that is present must equal the one from the
    // headers. A number instead of a text reads as an empty string and is refused as well.
    for (const QString field : {"tin", "bhfId"}) {
        const QJsonValue given = body.value(field);
        const QString header = field == u"tin" ? device->kraPin : device->branchId;
        if (!given.isUndefined() && given.toString() != header)
            return {HttpOutcome::json(200, answer(QStringLiteral("910"),
                                                  field + QStringLiteral(" differs from the header"))),
                    QStringLiteral("910")};
    }
    if (endpoint == u"saveTrnsSalesOsdc") return saveSale(*device, body);
    if (endpoint == u"selectInvoiceDetails") return selectInvoice(*device, body);
    return {HttpOutcome::json(404, answer(QStringLiteral("912"), QStringLiteral("No such endpoint"))),
            QStringLiteral("404")};
}

// Looks the device up by the headers tin, bhfId and cmcKey, whose names takeRequest has put in
// lower case. An unknown device and a wrong key get the same 901 answer. On failure the result is
// null and refusal is filled.
OscuSimulator::Device* OscuSimulator::deviceFor(const HttpRequest& request, Result* refusal) {
    const QString kraPin = QString::fromUtf8(request.headers.value("tin"));
    const QString branchId = QString::fromUtf8(request.headers.value("bhfid"));
    const QString key = QString::fromUtf8(request.headers.value("cmckey"));
    if (kraPin.isEmpty() || branchId.isEmpty() || key.isEmpty()) {
        *refusal = {HttpOutcome::json(
                        200, answer(QStringLiteral("900"), QStringLiteral("Header information is missing"))),
                    QStringLiteral("900")};
        return nullptr;
    }
    const auto it = m_devices.find(deviceKey(kraPin, branchId));
    if (it == m_devices.end() || it->communicationKey != key) {
        *refusal = {
            HttpOutcome::json(200, answer(QStringLiteral("901"), QStringLiteral("It is not a valid device"))),
            QStringLiteral("901")};
        return nullptr;
    }
    // The pointer leads into m_devices and holds only until that hash changes. The sale and lookup
    // handlers that receive the device add no entries to it.
    return &it.value();
}

// Registers a PIN and branch once and returns the new communication key. A second call for the
// same pair gets 902 without the key, so a client that lost the first answer cannot obtain it
// again here. The serial is checked and echoed as dvcId but not stored with the device.
OscuSimulator::Result OscuSimulator::initialise(const QJsonObject& body) {
    const QString kraPin = body.value(QStringLiteral("tin")).toString();
    const QString branchId = body.value(QStringLiteral("bhfId")).toString();
    const QString serial = body.value(QStringLiteral("dvcSrlNo")).toString();
    if (kraPin.size() != 11 || branchId.size() != 2 || serial.isEmpty() || serial.size() > 100)
        return {HttpOutcome::json(200, answer(QStringLiteral("910"),
                                              QStringLiteral("tin, bhfId and dvcSrlNo are required"))),
                QStringLiteral("910")};
    if (!m_approvedSerials.isEmpty() && !m_approvedSerials.contains(serial))
        return {
            HttpOutcome::json(200, answer(QStringLiteral("901"), QStringLiteral("It is not a valid device"))),
            QStringLiteral("901")};
    const QString key = deviceKey(kraPin, branchId);
    if (m_devices.contains(key))
        return {
            HttpOutcome::json(200, answer(QStringLiteral("902"), QStringLiteral("This device is installed"))),
            QStringLiteral("902")};

    Device device;
    device.kraPin = kraPin;
    device.branchId = branchId;
    device.communicationKey = QString::fromLatin1(randomHex(32));
    // Both numbers come from the device count before the insert, so they must be made first. The
    // first device gets KRACU0100000001 and WIS00000001, the second KRACU0100000002 and
    // WIS00000002. They stay unique because devices are not removed.
    device.controlUnitId = QStringLiteral("KRACU%1").arg(m_devices.size() + 100000001, 10, 10, QChar(u'0'));
    device.mrcNo = QStringLiteral("WIS%1").arg(m_devices.size() + 1, 8, 10, QChar(u'0'));
    m_devices.insert(key, device);

    const QJsonObject info{{"tin", kraPin},
                           {"taxprNm", "Simulated taxpayer"},
                           {"bhfId", branchId},
                           {"bhfNm", "Headquarter"},
                           {"hqYn", branchId == u"00" ? "Y" : "N"},
                           {"dvcId", serial},
                           {"sdcId", device.controlUnitId},
                           {"mrcNo", device.mrcNo},
                           {"cmcKey", device.communicationKey}};
    return {
        HttpOutcome::json(200, answer(QStringLiteral("000"), QStringLiteral("Successful"), {{"info", info}})),
        QStringLiteral("000 initialised ") + device.controlUnitId};
}

// Hashes the secret, the length, the device key and the sale, then shortens the hash to length
// characters. The same input gives the same text within one run. QJsonObject keeps its keys
// sorted, so the order of members in the sent body makes no difference.
QString OscuSimulator::signatureOf(const Device& device, const QJsonObject& request, int length) const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_signingSecret);
    // With the length in the hash, the 16-character signature is not simply the start of the
    // 26-character one.
    hash.addData(QByteArray::number(length));
    hash.addData(deviceKey(device.kraPin, device.branchId).toUtf8());
    hash.addData(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return base32(hash.result(), length);
}

// Runs the checks in a fixed order: content, duplicate number, gap. The device changes only after
// all three pass, so a refused sale uses up no invoice number or receipt number.
OscuSimulator::Result OscuSimulator::saveSale(Device& device, const QJsonObject& body) {
    // The Kenyan date is used, so the day changes at 21:00 UTC.
    const QDate today = kenyaNow().date();
    if (const std::optional<Rejection> rejection = validateSale(body, m_taxableRule, today))
        return {HttpOutcome::json(200, answer(rejection->code, rejection->message)),
                rejection->code + u' ' + rejection->message};

    const qint64 invoiceNo = body.value(QStringLiteral("invcNo")).toInteger();
    // Numbers must rise by exactly one for each device. If the last was 5, then 5 or lower is a
    // duplicate (994), 7 leaves a gap (910) and only 6 is signed.
    if (invoiceNo <= device.lastInvoiceNo)
        return {HttpOutcome::json(
                    200,
                    answer(QStringLiteral("994"),
                           QStringLiteral("Duplicate data: invoice %1 was already received").arg(invoiceNo))),
                QStringLiteral("994")};
    if (invoiceNo != device.lastInvoiceNo + 1)
        return {
            HttpOutcome::json(200, answer(QStringLiteral("910"),
                                          QStringLiteral("Invalid parameter: invcNo %1 does not follow %2")
                                              .arg(invoiceNo)
                                              .arg(device.lastInvoiceNo))),
            QStringLiteral("910 gap")};

    // The counters go up before the receipt is built, so a device's first receipt carries the
    // number 1 in both fields.
    device.lastInvoiceNo = invoiceNo;
    ++device.saleReceipts;
    ++device.allReceipts;
    const QJsonObject receipt{{"curRcptNo", device.saleReceipts},
                              {"totRcptNo", device.allReceipts},
                              {"intrlData", signatureOf(device, body, 26)},
                              {"rcptSign", signatureOf(device, body, 16)},
                              {"sdcDateTime", kenyaNow().toString(QStringLiteral("yyyyMMddHHmmss"))}};
    // The request and receipt are stored as they were at signing; selectInvoice and the invoice
    // listing read them from here.
    m_invoices.append(Invoice{device.kraPin, device.branchId, invoiceNo, body, receipt});
    return {HttpOutcome::json(200, answer(QStringLiteral("000"), QStringLiteral("Successful"), receipt)),
            QStringLiteral("000 signed")};
}

// Searches the list shared by all devices, so the PIN and branch must match as well as the number:
// every device starts at invoice 1. A missing invcNo reads as 0, which no stored invoice has, and
// gives 001.
OscuSimulator::Result OscuSimulator::selectInvoice(const Device& device, const QJsonObject& body) {
    const qint64 invoiceNo = body.value(QStringLiteral("invcNo")).toInteger();
    for (const Invoice& invoice : m_invoices) {
        if (invoice.kraPin != device.kraPin || invoice.branchId != device.branchId ||
            invoice.invoiceNo != invoiceNo)
            continue;
        // Lookups give the counters as texts and the time in another layout than the sale's answer.
        const QDateTime signedAt =
            QDateTime::fromString(invoice.receipt.value(QStringLiteral("sdcDateTime")).toString(),
                                  QStringLiteral("yyyyMMddHHmmss"));
        // The receipt is added to a copy, so the stored request stays as the client sent it.
        QJsonObject sale = invoice.request;
        sale.insert(
            QStringLiteral("receipt"),
            QJsonObject{{"curRcptNo",
                         QString::number(invoice.receipt.value(QStringLiteral("curRcptNo")).toInteger())},
                        {"totRcptNo",
                         QString::number(invoice.receipt.value(QStringLiteral("totRcptNo")).toInteger())},
                        {"intrlData", invoice.receipt.value(QStringLiteral("intrlData"))},
                        {"rcptSign", invoice.receipt.value(QStringLiteral("rcptSign"))},
                        {"sdcDateTime", signedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))}});
        // The sale is wrapped in an array even though at most one can match, since saveSale signs
        // a number once per device.
        return {HttpOutcome::json(200, answer(QStringLiteral("000"), QStringLiteral("Successful"),
                                              {{"salesList", QJsonArray{sale}}})),
                QStringLiteral("000 found")};
    }
    return {
        HttpOutcome::json(200, answer(QStringLiteral("001"), QStringLiteral("There is no search result"))),
        QStringLiteral("001")};
}

// Path and method must both match, so a known path with another method also ends in the 404 at the
// bottom.
HttpOutcome OscuSimulator::handleControl(const HttpRequest& request) {
    if (request.path == "/_sim/faults" && request.method == "POST") return addFaults(request.body);
    if (request.path == "/_sim/faults" && request.method == "DELETE") {
        // Only the fault queue is emptied; devices, invoices and recorded requests stay.
        m_faults.clear();
        return HttpOutcome::json(200, R"({"queued":0})");
    }
    if (request.path == "/_sim/invoices" && request.method == "GET") {
        QJsonArray invoices;
        for (const Invoice& invoice : m_invoices)
            invoices.append(QJsonObject{{"tin", invoice.kraPin},
                                        {"bhfId", invoice.branchId},
                                        {"invcNo", invoice.invoiceNo},
                                        {"trdInvcNo", invoice.request.value(QStringLiteral("trdInvcNo"))},
                                        {"request", invoice.request},
                                        {"receipt", invoice.receipt}});
        return HttpOutcome::json(
            200, QJsonDocument(QJsonObject{{"invoices", invoices}}).toJson(QJsonDocument::Compact));
    }
    if (request.path == "/_sim/requests" && request.method == "GET") {
        QJsonArray requests;
        for (const QJsonObject& entry : m_requests) requests.append(entry);
        return HttpOutcome::json(
            200, QJsonDocument(QJsonObject{{"requests", requests}}).toJson(QJsonDocument::Compact));
    }
    return HttpOutcome::json(404, R"({"message":"unknown simulator control"})");
}

HttpOutcome OscuSimulator::addFaults(const QByteArray& body) {
    // These names must agree with the kinds compared in handle. A kind missing there would fall
    // through to normal handling, and the test would see no fault.
    static const QSet<QString> kinds{"code", "http", "drop", "hang", "drop_after_sign", "hang_after_sign"};
    const QJsonValue listed = QJsonDocument::fromJson(body).object().value(QStringLiteral("faults"));
    // A body of another shape would otherwise queue nothing and still answer 200.
    if (!listed.isArray())
        return HttpOutcome::json(400, R"({"message":"the body must be {\"faults\": [ ... ]}"})");
    const QJsonArray faults = listed.toArray();
    // Missing fields take defaults, so {"kind":"http"} alone means one 503 answer to the next
    // saveTrnsSalesOsdc call. An entry that is not an object reads as empty, has no known kind and
    // is refused.
    for (const QJsonValue& value : faults) {
        const QJsonObject entry = value.toObject();
        Fault fault;
        fault.endpoint =
            entry.value(QStringLiteral("endpoint")).toString(QStringLiteral("saveTrnsSalesOsdc"));
        fault.kind = entry.value(QStringLiteral("kind")).toString();
        fault.code = entry.value(QStringLiteral("code")).toString(QStringLiteral("999"));
        fault.message = entry.value(QStringLiteral("message")).toString(QStringLiteral("Simulated fault"));
        fault.status = entry.value(QStringLiteral("status")).toInt(503);
        fault.times = entry.value(QStringLiteral("times")).toInt(1);
        if (!kinds.contains(fault.kind) || fault.times < 1)
            return HttpOutcome::json(400,
                                     R"({"message":"a fault needs a known kind and times of at least 1"})");
        m_faults.append(fault);
    }
    // The count covers the whole queue, including faults from earlier calls, and ignores times:
    // with two entries waiting, adding one with times 5 answers 3.
    return HttpOutcome::json(
        200, QJsonDocument(QJsonObject{{"queued", m_faults.size()}}).toJson(QJsonDocument::Compact));
}
