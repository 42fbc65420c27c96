/*
 * Turns command-line options into changes of the stored configuration, a device initialisation, a
 * report on one sale, or the long-running submitter. configure and init share one path: load the
 * configuration, work on a copy of one business, check it, put it back and save, so a failure on
 * the way leaves the file as it was. configure has to come first, since init refuses an unknown
 * business, and init fills in the key that configure drops when the device's identity changes.
 * show only reads the configuration and the unit's journal, while run hands both settings and
 * configuration to a Submitter and stays in the event loop. Expected failures are caught as
 * exceptions here and become a message and exit code 1.
 */
#include "commands.h"

#include "etims_config.h"
#include "oscu_client.h"
#include "private_file.h"
#include "submission_journal.h"
#include "submitter.h"

#include "core/config/env_file.h"
#include "core/config/env_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <cmath>

namespace {

// The option names are shared by addOptions and the commands that read them, so a renamed option
// cannot be registered under one spelling and looked up under another.
const QString kBusiness = QStringLiteral("business");
const QString kPin = QStringLiteral("pin");
const QString kBranch = QStringLiteral("branch");
const QString kSerial = QStringLiteral("serial");
const QString kEnvironment = QStringLiteral("environment");
const QString kTaxable = QStringLiteral("taxable");
const QString kItemClass = QStringLiteral("item-class");
const QString kItem = QStringLiteral("item");
const QString kSale = QStringLiteral("sale");
const QString kSweepSeconds = QStringLiteral("sweep-seconds");
const QString kTimeoutSeconds = QStringLiteral("timeout-seconds");
const QString kRetrySeconds = QStringLiteral("retry-seconds");
const QString kMaxRetrySeconds = QStringLiteral("max-retry-seconds");
const QString kSimulator = QStringLiteral("simulator");

// The stream is created on first use and then kept, so all output goes through one buffer and
// keeps its order. Results go here and failures to err(), which lets the JSON of show be piped on
// without error text in it.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// Gives back the exit code 1, so a command can report and leave in one statement, as in return
// fail(...). Qt::endl also flushes, so the message is out before the process ends.
int fail(const QString& message) {
    err() << "❌ " << message << Qt::endl;
    return 1;
}

// Depends on --data-dir through dataDirectory, so configure, init and show agree on the file as
// long as they are given the same directory.
QString configPath(const QCommandLineParser& parser) {
    return QDir(Commands::dataDirectory(parser)).filePath(EtimsConfig::kFileName);
}

// ITEM_ID=BAND[:ITEM_CODE[:CLASS_CODE]]
bool parseItem(const QString& text, QString* itemId, ItemTaxSetting* setting) {
    // An index of -1 means there is no equals sign and 0 means the item id is empty; both are
    // refused. Only the first equals sign splits, so a later one stays in the right-hand part.
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0) return false;
    *itemId = text.left(equals);
    // The split gives at least one part even for empty text, so parts[0] exists. "milk=B:M1:5020"
    // gives band B, item code M1 and class code 5020; "milk=:M1" leaves the band unset and sets
    // only the item code.
    const QStringList parts = text.mid(equals + 1).split(u':');
    if (!parts[0].isEmpty()) {
        setting->band = taxBandFromCode(parts[0]);
        if (!setting->band) return false;
    }
    if (parts.size() > 1) setting->itemCode = parts[1];
    if (parts.size() > 2) setting->classCode = parts[2];
    // A fourth part is refused here, after the outputs have been written, so the caller must not
    // use them when the result is false.
    return parts.size() <= 3;
}

// Seconds given on the command line as milliseconds; the fallback when absent or not a number >= 0.
int millisecondsOption(const QCommandLineParser& parser, const QString& name, int fallback) {
    if (!parser.isSet(name)) return fallback;
    bool ok = false;
    // Fractions are accepted: 0.25 becomes 250 ms. The upper limit of 86400 seconds gives
    // 86,400,000 ms, which fits an int, and the finite check keeps "nan" and "inf" away from the
    // rounding. A value that is refused gives the fallback without a message.
    const double seconds = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) return fallback;
    return int(std::lround(seconds * 1000));
}

// The client lives in the coroutine's frame, so it stays alive until the answer is there. The
// business is taken by value for the same reason, but the environment is a reference that the
// caller must keep alive until the task has finished. The request gets 30 seconds;
// --timeout-seconds has no effect on it.
QCoro::Task<OscuAnswer> initialise(const OscuEnvironment& environment, BusinessConfig business) {
    OscuClient client(environment, 30000);
    co_return co_await client.initialise(business.kraPin, business.branchId, business.deviceSerial);
}

}  // namespace

namespace Commands {

void addOptions(QCommandLineParser& parser) {
    // The env option is registered so that the parser accepts it; its value is not read from the
    // parser here, because run passes the raw argument list to EnvLocator.
    parser.addOptions({
        {QStringLiteral("env"), QStringLiteral("run: the .env naming the server and its administrator."),
         QStringLiteral("path")},
        {QStringLiteral("data-dir"),
         QStringLiteral("Configuration and journals (default: zano-etims in the user's "
                        "data directory)."),
         QStringLiteral("dir")},
        {kBusiness, QStringLiteral("configure, init, show: the business record id."), QStringLiteral("id")},
        {kPin, QStringLiteral("configure: the business's KRA PIN."), QStringLiteral("pin")},
        {kBranch, QStringLiteral("configure: the KRA branch id (default 00)."), QStringLiteral("id")},
        {kSerial, QStringLiteral("configure: the device serial number KRA approved."),
         QStringLiteral("serial")},
        {kEnvironment, QStringLiteral("configure: sandbox, production or a simulator's URL."),
         QStringLiteral("env")},
        {kTaxable,
         QStringLiteral(
             "configure: what the taxable amounts carry, inclusive (default) or exclusive of VAT."),
         QStringLiteral("reading")},
        {kItemClass, QStringLiteral("configure: the default item classification code."),
         QStringLiteral("code")},
        {kItem,
         QStringLiteral("configure: an item's band (A exempt, B 16 %, C zero-rated, D non-VAT, E 8 %) and "
                        "optional codes; repeatable."),
         QStringLiteral("item-id=BAND[:item-code[:class-code]]")},
        {kSale, QStringLiteral("show: the sale record id."), QStringLiteral("id")},
        {kSweepSeconds, QStringLiteral("run: seconds between sweeps for waiting sales (default 60)."),
         QStringLiteral("s")},
        {kTimeoutSeconds, QStringLiteral("run: seconds to wait for the control unit's answer (default 120)."),
         QStringLiteral("s")},
        {kRetrySeconds, QStringLiteral("run: the first pause after a failure (default 5)."),
         QStringLiteral("s")},
        {kMaxRetrySeconds, QStringLiteral("run: the longest pause after failures (default 300)."),
         QStringLiteral("s")},
        {kSimulator,
         QStringLiteral("run: configure every Kenyan business without settings against the OSCU "
                        "simulator at this loopback URL (for trying the system locally)."),
         QStringLiteral("url")},
    });
}

QString dataDirectory(const QCommandLineParser& parser) {
    if (parser.isSet(QStringLiteral("data-dir"))) return parser.value(QStringLiteral("data-dir"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("zano-etims"));
}

int configure(const QCommandLineParser& parser) {
    const QString businessId = parser.value(kBusiness);
    if (businessId.isEmpty()) return fail(QStringLiteral("configure needs --business"));
    try {
        // The directory has to exist before save writes into it. On a first run load then finds no
        // file and starts from an empty configuration.
        PrivateFile::ensureDirectory(dataDirectory(parser));
        const QString path = configPath(parser);
        EtimsConfig config = EtimsConfig::load(path);
        BusinessConfig business;
        // Starting from a copy of the stored settings means that options left out keep their
        // values. A new business starts from the defaults of BusinessConfig, such as branch 00 and
        // inclusive amounts.
        if (const BusinessConfig* existing = config.find(businessId)) business = *existing;
        business.businessId = businessId;

        // Taken before the options are applied, so that the device's identity can be compared
        // afterwards.
        const BusinessConfig before = business;
        // isSet rather than a test for empty text decides whether a field changes, so --item-class
        // "" clears the default class code. The PIN is put in upper case because the check in
        // BusinessConfig::problems accepts capital letters only.
        if (parser.isSet(kPin)) business.kraPin = parser.value(kPin).trimmed().toUpper();
        if (parser.isSet(kBranch)) business.branchId = parser.value(kBranch).trimmed();
        if (parser.isSet(kSerial)) business.deviceSerial = parser.value(kSerial).trimmed();
        if (parser.isSet(kEnvironment)) business.environment = parser.value(kEnvironment).trimmed();
        if (parser.isSet(kTaxable)) {
            const std::optional<TaxableAmount> reading = taxableAmountFromName(parser.value(kTaxable));
            if (!reading) return fail(QStringLiteral("--taxable must be inclusive or exclusive"));
            business.taxableAmount = *reading;
        }
        if (parser.isSet(kItemClass)) business.itemClassCode = parser.value(kItemClass).trimmed();
        for (const QString& item : parser.values(kItem)) {
            QString itemId;
            ItemTaxSetting setting;
            if (!parseItem(item, &itemId, &setting))
                return fail(
                    QStringLiteral("--item %1: expected item-id=BAND[:item-code[:class-code]]").arg(item));
            // Replaces the whole setting of that item: "milk=B" after an earlier "milk=B:M1" drops
            // the item code M1. Items not named on the command line stay as they are, and if one
            // is named twice the last one counts.
            business.items.insert(itemId, setting);
        }

        // These four fields are what a device was initialised with. Tax settings and item codes
        // are not among them, so changing those keeps the communication key.
        const bool newDevice = business.kraPin != before.kraPin || business.branchId != before.branchId ||
                               business.deviceSerial != before.deviceSerial ||
                               business.environment != before.environment;
        // Clearing the key makes isInitialised() false, which is what lets a later init contact
        // the authority again. Without it, init would report the old control unit and stop.
        if (newDevice && business.isInitialised()) {
            business.communicationKey.clear();
            business.controlUnitId.clear();
            business.mrcNo.clear();
            out() << "⚠️ The device's identity changed; run zano-etims init --business " << businessId
                  << " again." << Qt::endl;
        }
        // The business is checked alone first, so its own mistakes are reported before clashes
        // with others. The second check runs after put, over the whole configuration, so a problem
        // in another business also prevents the save.
        const QStringList problems = business.problems();
        if (!problems.isEmpty()) return fail(problems.join(QStringLiteral("; ")));
        config.put(business);
        const QStringList clashes = config.problems();
        if (!clashes.isEmpty()) return fail(clashes.join(QStringLiteral("; ")));
        config.save(path);
        out() << "✅ Business " << businessId << " configured: KRA PIN " << business.kraPin << ", branch "
              << business.branchId << ", " << business.environment << ", taxable amounts "
              << taxableAmountName(business.taxableAmount) << " of VAT (" << path << ")" << Qt::endl;
        return 0;
    } catch (const ConfigError& error) {
        return fail(error.message());
    } catch (const StateFileError& error) {
        return fail(error.message());
    }
}

int init(const QCommandLineParser& parser) {
    const QString businessId = parser.value(kBusiness);
    if (businessId.isEmpty()) return fail(QStringLiteral("init needs --business"));
    try {
        const QString path = configPath(parser);
        EtimsConfig config = EtimsConfig::load(path);
        const BusinessConfig* found = config.find(businessId);
        if (!found)
            return fail(QStringLiteral("business %1 is not configured; run zano-etims configure first")
                            .arg(businessId));
        // A copy is changed instead of the stored entry, so nothing of a failed initialisation can
        // reach the configuration.
        BusinessConfig business = *found;
        const QStringList problems = business.problems();
        if (!problems.isEmpty()) return fail(problems.join(QStringLiteral("; ")));
        // A business that already has a key ends here with exit code 0 and no request. Repeating
        // init is therefore harmless to the stored key, and scripts may call it again.
        if (business.isInitialised()) {
            out() << "Business " << businessId << " is already initialised (control unit "
                  << business.controlUnitId << ")." << Qt::endl;
            return 0;
        }

        // The optional can be dereferenced because problems() has already resolved the same
        // environment name. The temporary it holds lives until the end of this full statement, and
        // waitFor returns only when the task is done, so the reference inside the coroutine stays
        // valid. waitFor runs an event loop meanwhile, so the command can wait without being a
        // coroutine itself.
        const OscuAnswer answer =
            QCoro::waitFor(initialise(*OscuEnvironment::fromName(business.environment), business));
        if (answer.verdict() != OscuVerdict::Success) {
            // The 902 code is looked at only when an answer came back; a missing answer falls
            // through to the general message. It gets its own text because running init again
            // would not bring the key back.
            if (answer.answered && answer.resultCode == u"902")
                return fail(
                    QStringLiteral("KRA says this device is already initialised (902 %1). The communication "
                                   "key of that initialisation cannot be fetched again; ask KRA to reset "
                                   "the device.")
                        .arg(answer.resultMessage));
            return fail(QStringLiteral("device initialisation failed: %1").arg(answer.describe()));
        }
        // The fields are accepted either inside an "info" object or directly in the data. The
        // control unit id is likewise read under two spellings, the second only when the first is
        // absent or empty.
        QJsonObject info = answer.data.value(QStringLiteral("info")).toObject();
        if (info.isEmpty()) info = answer.data;
        business.communicationKey = info.value(QStringLiteral("cmcKey")).toString();
        business.controlUnitId = info.value(QStringLiteral("sdcId")).toString();
        if (business.controlUnitId.isEmpty())
            business.controlUnitId = info.value(QStringLiteral("sdicId")).toString();
        business.mrcNo = info.value(QStringLiteral("mrcNo")).toString();
        // Without a key isInitialised() would stay false, so the command fails before put and save
        // instead of storing half a device. A missing control unit id or MRC number does not stop
        // it.
        if (business.communicationKey.isEmpty())
            return fail(QStringLiteral("the initialisation answer carries no communication key"));

        config.put(business);
        config.save(path);
        out() << "✅ Device initialised for business " << businessId << ": control unit "
              << business.controlUnitId << ", MRC " << business.mrcNo
              << "; the communication key is stored in " << path << Qt::endl;
        return 0;
    } catch (const ConfigError& error) {
        return fail(error.message());
    } catch (const StateFileError& error) {
        return fail(error.message());
    }
}

int show(const QCommandLineParser& parser) {
    const QString businessId = parser.value(kBusiness);
    const QString saleId = parser.value(kSale);
    if (businessId.isEmpty() || saleId.isEmpty())
        return fail(QStringLiteral("show needs --business and --sale"));
    try {
        const EtimsConfig config = EtimsConfig::load(configPath(parser));
        const BusinessConfig* business = config.find(businessId);
        if (!business) return fail(QStringLiteral("business %1 is not configured").arg(businessId));
        // The journal path is derived from the business's settings, so the data directory and
        // identity must be those the submitter ran with for its entries to be found.
        const auto journal =
            SubmissionJournal::read(Submitter::journalPath(dataDirectory(parser), *business));

        QJsonObject report{
            {"sale", saleId}, {"kra_pin", business->kraPin}, {"branch_id", business->branchId}};
        // A reference into the journal, so the journal has to outlive the report built below.
        const std::optional<InvoiceAssignment>& open = journal->openAssignment();
        // The order of the tests decides the state shown: a receipt wins over everything, then the
        // number still open for this sale, then a refusal. A sale refused earlier and now being
        // sent again is thus shown as sent, not as refused.
        if (const std::optional<SignedReceipt> receipt = journal->receiptOf(saleId)) {
            const std::optional<OscuEnvironment> environment =
                OscuEnvironment::fromName(business->environment);
            report.insert(QStringLiteral("state"), QStringLiteral("signed"));
            report.insert(QStringLiteral("invcNo"), receipt->invoiceNo);
            report.insert(QStringLiteral("kra_invoice_id"), receipt->invoiceId(business->controlUnitId));
            report.insert(QStringLiteral("control_unit_id"), business->controlUnitId);
            report.insert(QStringLiteral("receipt"), receipt->toJson());
            report.insert(QStringLiteral("internal_data"), SignedReceipt::grouped(receipt->internalData));
            report.insert(QStringLiteral("signature"), SignedReceipt::grouped(receipt->signature));
            // This command does not run the configuration checks, so the environment name may not
            // resolve; the report then simply has no verification link.
            if (environment)
                report.insert(
                    QStringLiteral("verification_link"),
                    environment->receiptLink(business->kraPin, business->branchId, receipt->signature));
        } else if (open && open->saleId == saleId) {
            report.insert(QStringLiteral("state"), QStringLiteral("sent, outcome not known yet"));
            report.insert(QStringLiteral("invcNo"), open->invoiceNo);
        } else if (const std::optional<SaleRefusal> refusal = journal->refusalOf(saleId)) {
            report.insert(QStringLiteral("state"), QStringLiteral("refused"));
            report.insert(QStringLiteral("code"), refusal->code);
            report.insert(QStringLiteral("message"), refusal->message);
        } else {
            report.insert(QStringLiteral("state"), QStringLiteral("not submitted"));
        }
        // Reported in every state, since it belongs to the control unit's sequence and not to this
        // sale.
        report.insert(QStringLiteral("last_invcNo"), journal->lastInvoiceNo());
        out() << QJsonDocument(report).toJson(QJsonDocument::Indented);
        out().flush();
        return 0;
    } catch (const ConfigError& error) {
        return fail(error.message());
    } catch (const StateFileError& error) {
        return fail(error.message());
    }
}

int run(const QCommandLineParser& parser, const QStringList& arguments) {
    EnvFile env;
    EtimsConfig config;
    SubmitterSettings settings;
    settings.dataDirectory = dataDirectory(parser);
    // The lower bounds keep a value of 0 from turning the timers into a busy loop: 0 seconds gives
    // 100 ms for the sweep and the timeout, and 10 ms for the first pause.
    settings.sweepIntervalMs = std::max(100, millisecondsOption(parser, kSweepSeconds, 60000));
    settings.oscuTimeoutMs = std::max(100, millisecondsOption(parser, kTimeoutSeconds, 120000));
    settings.retry.retryBaseMs = std::max(10, millisecondsOption(parser, kRetrySeconds, 5000));
    // The longest pause is never below the first one: with --retry-seconds 10 and
    // --max-retry-seconds 5 both become 10000 ms.
    settings.retry.retryMaxMs =
        std::max(settings.retry.retryBaseMs, millisecondsOption(parser, kMaxRetrySeconds, 300000));
    if (parser.isSet(kSimulator)) {
        settings.simulatorUrl = parser.value(kSimulator);
        // Checked before any file is read. The address must both resolve to an environment and be
        // loopback, so a mistyped option cannot point unconfigured businesses at a remote server.
        const std::optional<OscuEnvironment> simulator = OscuEnvironment::fromName(settings.simulatorUrl);
        if (!simulator || !simulator->isLoopback())
            return fail(QStringLiteral("--simulator must be the http URL of a simulator on this machine"));
    }
    try {
        env = EnvLocator::locateAndLoad(arguments);
        config = EtimsConfig::load(QDir(settings.dataDirectory).filePath(EtimsConfig::kFileName));
    } catch (const EnvFileError& error) {
        // The searched paths are added because the usual question after this failure is where the
        // .env file was expected.
        return fail(error.message() + QStringLiteral(" (looked at: ") +
                    error.searchedPaths().join(QStringLiteral(", ")) + u')');
    } catch (const ConfigError& error) {
        return fail(error.message());
    }

    // The submitter is a local of this function, so it exists exactly as long as the event loop
    // below runs and is destroyed after exec() returns.
    Submitter submitter(env.pocketBaseUrl(), env.adminEmail(), env.adminPassword(), config, settings);
    try {
        // prepare() comes before start() so that configuration and state file errors can still end
        // the process with a message and exit code 1, before the event loop takes over.
        submitter.prepare();
    } catch (const ConfigError& error) {
        return fail(error.message());
    } catch (const StateFileError& error) {
        return fail(error.message());
    }
    submitter.start();
    return QCoreApplication::exec();
}

}  // namespace Commands
