// zano-server: the ZANO POS backend speaking the PocketBase v0.22 REST API.

#include "api/app.h"
#include "api/auth_api.h"
#include "api/route_limits.h"
#include "api/server_context.h"
#include "backup/restore.h"
#include "backup/zip_archive.h"
#include "http/http_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the command line into one Options and runs the command it names: serving, restoring a
// backup offline, or saving an administrator. Each command's return value is the exit code: 0 for
// success, 1 for a failure while running, 2 for a command line it cannot use. Serving and
// restoring both take the data directory's lock first and then finish any staged restore, before
// the data is opened. Serving then builds the context, the app and the listener in that order and
// blocks until stopped. A restore through the API ends in an exec of this same program, whose
// fresh start applies the staged data.
constexpr const char* kUsage =
    "Usage:\n"
    "  zano-server serve [--http HOST:PORT] [--https HOST:PORT --cert FILE --key FILE]\n"
    "                    [--dir DATA_DIR] [--threads N]\n"
    "                    [--backup-cron CRON] [--backup-keep N] [--backup-copy-dir DIR]\n"
    "                    [--realtime-per-address N] [--stream-queue-limit BYTES]\n"
    "                    [--stream-write-timeout SECONDS] [--workers N] [--work-per-address N]\n"
    "                    [--small-body-limit BYTES] [--json-body-limit BYTES] [--max-connections N]\n"
    "                    [--work-queue-wait SECONDS] [--batch-answer-limit BYTES]\n"
    "                    [--trusted-proxy CIDR]... [--trusted-proxies CIDR[,CIDR...]]\n"
    "                    [--restore-size-limit BYTES]\n"
    "  zano-server restore BACKUP.zip [--dir DATA_DIR] [--restore-size-limit BYTES]\n"
    "                    (the server must be stopped)\n"
    "  zano-server restore --discard-replaced [--dir DATA_DIR]   (removes the data restores replaced)\n"
    "  zano-server admin upsert EMAIL PASSWORD [--dir DATA_DIR]   (PASSWORD \"-\" reads it from standard "
    "input)\n"
    "  zano-server --help | --version\n"
    "\n"
    "Defaults: --http 127.0.0.1:8090, --dir ./zano_data. Port 0 picks a free port.\n"
    "--https serves HTTPS on its address with the PEM certificate chain --cert and its unencrypted\n"
    "PEM private key --key; with --https, plain HTTP is served only where --http names an address.\n"
    "Backups go to DATA_DIR/backups. --backup-cron takes an automatic backup on a five-field cron\n"
    "schedule in UTC (e.g. \"0 2 * * *\" or @daily), --backup-keep keeps only the newest N automatic\n"
    "ones, --backup-copy-dir copies every backup into a second folder as well.\n"
    "A restore keeps the data it replaced in DATA_DIR/replaced-<time> until it is discarded with\n"
    "restore --discard-replaced. --restore-size-limit caps the bytes a backup may unpack to [nine\n"
    "tenths of the free space of the data directory's file system when the restore starts].\n"
    "Limits (defaults in brackets): --realtime-per-address event streams open from one address [100];\n"
    "--stream-queue-limit bytes an event stream may leave unread before it is closed [4194304];\n"
    "--stream-write-timeout seconds a reader may take over one batch of events [30];\n"
    "--workers threads that run request handlers [4 per core, at least 8];\n"
    "--work-per-address requests from one address waiting for a worker (the workers take the\n"
    "addresses in turn), more get 429 [2048]; --work-queue-wait seconds a request may wait for a\n"
    "worker before it gets 429 [10];\n"
    "--batch-answer-limit bytes a batch may answer with; a batch that would answer more is refused\n"
    "[16777216];\n"
    "--trusted-proxy a reverse proxy (an address, or a block such as 10.0.0.0/8; repeatable) whose\n"
    "X-Forwarded-For names the client's address [none]; --trusted-proxies the same, separated by commas;\n"
    "--small-body-limit bytes of a sign-in, token, realtime or other small request body [16384];\n"
    "--json-body-limit bytes of a JSON record or batch body [2097152]. Multipart bodies: 32 MiB;\n"
    "--max-connections open connections, event streams included [the descriptor limit, raised to\n"
    "its hard maximum at start, less 128].\n";

// What the command line asked for, filled by parseOptions and read by the commands. An empty
// string or optional, or a 0 in a count without a default here, means the option was not given.
// For the options read through parseCount, 0 cannot be typed, so it can stand for "choose a value
// at start".
struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> http;  // the default address when neither --http nor --https is given
    std::optional<std::string> https;
    std::string cert;
    std::string key;
    std::string dir = "zano_data";
    // 0: serve derives it from the number of cores, as it does for `workers`.
    unsigned threads = 0;
    std::string backupCron;
    int backupKeep = 0;
    std::string backupCopyDir;
    // Taken from the library's own defaults, so a change there carries over here; the bracketed
    // figures in kUsage are plain text and have to be changed by hand.
    std::size_t realtimePerAddress = zano::realtime::Limits{}.maxClientsPerAddress;
    std::size_t streamQueueLimit = zano::realtime::Limits{}.maxQueuedBytes;
    std::size_t streamWriteTimeout = 30;
    unsigned workers = 0;
    std::size_t workPerAddress = zano::http::ServerOptions{}.workPerAddress;
    std::size_t workQueueWait = 10;
    std::size_t batchAnswerLimit = zano::api::AppOptions{}.batchAnswerLimit;
    std::vector<std::string> trustedProxies;  // blocks, or lists of them separated by commas
    std::size_t maxConnections = 0;           // 0: from the descriptor limit
    std::size_t smallBodyLimit = zano::api::BodyLimits{}.small;
    std::size_t jsonBodyLimit = zano::api::BodyLimits{}.json;
    std::size_t restoreSizeLimit = 0;  // 0: from the free space
    bool discardReplaced = false;
};

// A whole positive number of at most 12 digits.
bool parseCount(const std::string& text, std::size_t& out) {
    // The digits-only test comes first because std::stoull would accept a sign, leading blanks and
    // trailing text. Twelve digits, at most 999999999999, cannot overflow it.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoull(text);
    // A zero is refused, but `out` has been written by then, so callers must not use it after
    // false.
    return out > 0;
}

// Descriptors kept for everything but client connections: the database and its readers, uploads,
// backups, the lock file.
constexpr std::size_t kReservedDescriptors = 128;

// Raises the soft descriptor limit to the hard one and returns the soft limit now in force.
std::size_t raiseDescriptorLimit() {
    // A process may raise its own soft limit up to the hard one without privileges. When the limit
    // cannot be read, a cautious 1024 is assumed.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        // An unlimited hard limit is replaced by 1048576, a finite number that serve can calculate
        // with.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 1 << 20 : limit.rlim_max;
        // `limit` changes only when the system accepted the raise, so after a refusal the old soft
        // limit is returned, the one that really applies.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? (1 << 20) : static_cast<std::size_t>(limit.rlim_cur);
}

// The setting a limit option names, or null.
std::size_t* limitOption(Options& options, const std::string& arg) {
    if (arg == "--realtime-per-address") return &options.realtimePerAddress;
    if (arg == "--stream-queue-limit") return &options.streamQueueLimit;
    if (arg == "--stream-write-timeout") return &options.streamWriteTimeout;
    if (arg == "--work-per-address") return &options.workPerAddress;
    if (arg == "--work-queue-wait") return &options.workQueueWait;
    if (arg == "--batch-answer-limit") return &options.batchAnswerLimit;
    if (arg == "--max-connections") return &options.maxConnections;
    if (arg == "--small-body-limit") return &options.smallBodyLimit;
    if (arg == "--json-body-limit") return &options.jsonBodyLimit;
    if (arg == "--restore-size-limit") return &options.restoreSizeLimit;
    return nullptr;
}

// Walks the arguments once, left to right; a repeated option overwrites its earlier value, except
// for the proxy options, which accumulate. False sends main to the usage text, so only some
// failures print a reason of their own here. Words that are no option are kept in order as the
// command and its operands, and may stand before, between or after the options.
bool parseOptions(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves `i` onto it, so the loop does not read it
        // again as an option. It fails at the end of the line, but takes whatever comes next, even
        // a word starting with dashes.
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        if (arg == "--http" || arg == "--https") {
            std::string address;
            if (!value(address)) return false;
            (arg == "--http" ? out.http : out.https) = address;
        } else if (arg == "--cert") {
            if (!value(out.cert)) return false;
        } else if (arg == "--key") {
            if (!value(out.key)) return false;
        } else if (arg == "--dir") {
            if (!value(out.dir)) return false;
        } else if (arg == "--threads" || arg == "--workers") {
            std::string n;
            std::size_t count = 0;
            // The count goes through a local and is capped at 1024 before the cast, so it fits an
            // unsigned and the field is untouched by a bad value.
            if (!value(n) || !parseCount(n, count) || count > 1024) return false;
            (arg == "--threads" ? out.threads : out.workers) = static_cast<unsigned>(count);
        } else if (arg == "--backup-cron") {
            if (!value(out.backupCron)) return false;
        } else if (arg == "--backup-keep") {
            std::string n;
            // Checked here rather than by parseCount because 0 is accepted for this option.
            if (!value(n) || n.empty() || n.find_first_not_of("0123456789") != std::string::npos)
                return false;
            // Six digits make at most 999999, which keeps std::stoi within int; without the cut a
            // long run of digits would make it throw out of range.
            out.backupKeep = std::stoi(n.substr(0, 6));
        } else if (arg == "--discard-replaced") {
            out.discardReplaced = true;
        } else if (arg == "--trusted-proxies" || arg == "--trusted-proxy") {
            std::string blocks;
            if (!value(blocks)) return false;
            // Stored as typed; serve splits and checks the blocks in parseProxies, so a bad one is
            // reported there.
            out.trustedProxies.push_back(blocks);
        } else if (arg == "--backup-copy-dir") {
            if (!value(out.backupCopyDir)) return false;
        } else if (auto* limit = limitOption(out, arg)) {
            std::string n;
            if (!value(n) || !parseCount(n, *limit)) {
                std::cerr << arg << " expects a whole number above 0\n";
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            std::cerr << "unknown option " << arg << '\n';
            return false;
        } else {
            out.positional.push_back(arg);
        }
    }
    return true;
}

// Each of "10.0.0.1, 192.168.0.0/16" (blocks separated by commas) into the trusted proxies.
bool parseProxies(const std::vector<std::string>& lists, zano::http::TrustedProxies& out) {
    for (const auto& list : lists) {
        std::size_t start = 0;
        while (start <= list.size()) {
            auto end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            // The first block refused ends the parse, with the blocks before it already added;
            // serve gives up in that case, so the partial list is not used.
            if (!out.add(std::string_view(list).substr(start, end - start))) return false;
            start = end + 1;
        }
    }
    return true;
}

// "HOST:PORT" into an endpoint; false when it is not of that form.
bool parseEndpoint(const std::string& text, zano::http::Endpoint& out) {
    // The last colon separates the port, so a host may contain colons itself. The host is not
    // checked here and may be empty.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size() ||
        text.find_first_not_of("0123456789", colon + 1) != std::string::npos || text.size() - colon > 6)
        return false;
    const auto port = std::stoul(text.substr(colon + 1));
    if (port > 65535) return false;
    out.host = text.substr(0, colon);
    out.port = static_cast<unsigned short>(port);
    return true;
}

// The addresses to listen on: --http and --https as given, or the default HTTP address alone.
bool endpointsOf(const Options& options, std::vector<zano::http::Endpoint>& out) {
    // --https and its two files are accepted only together; a certificate without an HTTPS address
    // is an error rather than silently ignored, so nobody believes to be serving HTTPS while only
    // plain HTTP is open.
    if (options.https && (options.cert.empty() || options.key.empty())) {
        std::cerr << "--https needs --cert FILE and --key FILE\n";
        return false;
    }
    if (!options.https && (!options.cert.empty() || !options.key.empty())) {
        std::cerr << "--cert and --key go with --https HOST:PORT\n";
        return false;
    }
    // True when --http was given or when there is nothing else to listen on. With --https alone no
    // plain address is opened. At most one endpoint of each kind results, which restartArguments
    // relies on to match an endpoint to its flag.
    if (options.http || !options.https) {
        zano::http::Endpoint http;
        if (!parseEndpoint(options.http.value_or("127.0.0.1:8090"), http)) {
            std::cerr << "--http expects HOST:PORT\n";
            return false;
        }
        out.push_back(http);
    }
    if (options.https) {
        zano::http::Endpoint https;
        if (!parseEndpoint(*options.https, https)) {
            std::cerr << "--https expects HOST:PORT\n";
            return false;
        }
        https.tls = zano::http::TlsFiles{options.cert, options.key};
        out.push_back(https);
    }
    return true;
}

// The arguments to start again with: the same, with each listening address on the port it has now
// (a port 0 became a real one).
std::vector<std::string> restartArguments(std::vector<std::string> args,
                                          const std::vector<zano::http::Endpoint>& endpoints,
                                          const std::vector<unsigned short>& ports) {
    bool named = false;
    for (std::size_t e = 0; e < endpoints.size(); ++e) {
        const std::string flag = endpoints[e].tls ? "--https" : "--http";
        const std::string address = endpoints[e].host + ':' + std::to_string(ports[e]);
        // Every occurrence of the flag is rewritten, so it does not matter that parseOptions lets
        // the last one win. Stopping one short of the end keeps `i + 1` a valid index.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == flag) {
                args[i + 1] = address;
                named = true;
            }
    }
    // Neither flag was on the command line, so the server runs on the default address; it is
    // written out for the new start.
    if (!named) {
        args.push_back("--http");
        args.push_back(endpoints.front().host + ':' + std::to_string(ports.front()));
    }
    return args;
}

int passwordHashCost() {
    // Tests may lower the bcrypt cost to keep sign-ups quick; production keeps the default.
    if (const char* cost = std::getenv("ZANO_BCRYPT_COST")) {
        // std::atoi gives 0 for text that is no number, which falls outside the range and leads to
        // the default. 4 to 31 are the costs bcrypt defines; each step up doubles the work of one
        // hash.
        const int value = std::atoi(cost);
        if (value >= 4 && value <= 31) return value;
    }
    return 10;
}

// Takes the data directory's lock for the life of the process; -1 when another process holds it.
int lockDataDir(const zano::storage::DataPaths& paths) {
    const auto file = paths.root / "server.lock";
    // The lock lives as long as this descriptor, so callers only test the result and leave it open
    // until the process ends. O_CLOEXEC drops it at the exec in restartSelf, so that the restarted
    // server can take the lock anew. The file itself stays behind and means nothing without the
    // lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    // LOCK_NB makes a held lock fail at once instead of waiting for the other process to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts this program afresh in the same process with the same arguments, on the port it has now.
// Called on the thread that `startRestarter` made: an exec keeps the calling thread's priority for the
// whole new process.
[[noreturn]] void restartSelf(std::vector<std::string> args) {
    // Both streams are flushed now because an exec discards whatever is still buffered in the
    // process.
    std::cout << "Restarting on the restored data." << std::endl;
    std::cerr.flush();
    // Nothing open may outlive the exec, the listening socket least of all.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        // The descriptors are marked rather than closed: the directory being read is one of them,
        // and other threads may still be using theirs until the exec. Standard input, output and
        // error stay open for the new program.
        if (fd > STDERR_FILENO) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The pointers lead into the strings of `args`, which must stay unchanged until the exec; the
    // closing null is how execv finds the end. The program is started through /proc/self/exe, so
    // it does not depend on how argv[0] was typed, and the working directory carries over, so a
    // relative --dir still fits.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // Reached only when the exec failed. _Exit ends the process without running destructors or
    // exit handlers, since other threads are still at work.
    std::cerr << "zano-server: cannot restart; the restored data is used at the next start\n";
    std::_Exit(1);
}

// Starts, from the main thread, the thread that restarts the server once the returned function is
// called. A restore asks for the restart from a handler thread, whose lowered priority (Linux keeps
// one per thread) an exec from there would hand to every thread of the restarted server.
std::function<void()> startRestarter(std::vector<std::string> args) {
    struct Signal {
        std::mutex mutex;
        std::condition_variable wake;
        bool requested = false;
    };
    // Shared by the detached thread and the returned function, either of which may outlive this
    // call.
    auto signal = std::make_shared<Signal>();
    std::thread([signal, args = std::move(args)] {
        std::unique_lock lock(signal->mutex);
        // The flag makes the wait immune to spurious wake-ups, and to a request made before the
        // thread got here, whose notification would otherwise be lost. If no restore asks, the
        // thread sleeps until the process ends.
        signal->wake.wait(lock, [&] { return signal->requested; });
        restartSelf(args);
    }).detach();
    return [signal] {
        std::lock_guard lock(signal->mutex);
        signal->requested = true;
        signal->wake.notify_one();
    };
}

// Reminds the operator at each start, while such folders exist, that they still take up space;
// prints nothing when there are none.
void reportReplacedData(const zano::storage::DataPaths& paths) {
    const auto kept = zano::backup::replacedData(paths);
    if (kept.empty()) return;
    std::cout << "Data replaced by restores is kept in:";
    for (const auto& folder : kept) std::cout << ' ' << folder.string();
    std::cout
        << "\nOnce the restored data is checked, remove it with: zano-server restore --discard-replaced "
           "--dir "
        << paths.root.string() << std::endl;
}

int serve(const Options& options, const std::vector<std::string>& args) {
    zano::http::ServerOptions http;
    // ServerOptions starts with one default endpoint, which would otherwise be opened besides
    // those chosen here.
    http.endpoints.clear();
    if (!endpointsOf(options, http.endpoints)) return 2;
    // Parsed before the data directory is touched, so a mistyped schedule stops the start without
    // side effects.
    std::optional<zano::backup::CronSchedule> cron;
    if (!options.backupCron.empty()) {
        cron = zano::backup::CronSchedule::parse(options.backupCron);
        if (!cron) {
            std::cerr << "--backup-cron: \"" << options.backupCron << "\" is not a cron schedule\n";
            return 2;
        }
    }
    const zano::storage::DataPaths paths{options.dir};
    std::filesystem::create_directories(paths.root);
    // Must precede applyStagedRestore, which moves the data: without the lock it could do so
    // underneath another running server.
    if (lockDataDir(paths) < 0) {
        std::cerr << "zano-server: another server is running on " << paths.root.string() << '\n';
        return 1;
    }
    // Must run before the ServerContext opens the directory. This is where a restore requested
    // through the API takes effect, after the restart.
    if (const auto aside = zano::backup::applyStagedRestore(paths))
        std::cout << "Restored data put in place; the replaced data went to " << aside->string() << '.'
                  << std::endl;
    // hardware_concurrency may return 0 when the number is unknown; the lower bound covers that.
    // With 8 cores this gives 16 I/O threads, and the workers below come to 32.
    http.threads = options.threads ? options.threads : std::max(4u, 2 * std::thread::hardware_concurrency());

    http.streamWriteDeadline = std::chrono::seconds(options.streamWriteTimeout);
    // Handlers run on these threads; a write waits for its commit on none of them.
    http.workers = options.workers ? options.workers : std::max(8u, 4 * std::thread::hardware_concurrency());
    http.workPerAddress = options.workPerAddress;
    http.longestWorkWait = std::chrono::seconds(options.workQueueWait);
    if (!parseProxies(options.trustedProxies, http.trustedProxies)) {
        std::cerr << "--trusted-proxy expects an IP address or a block such as 10.0.0.0/8 (--trusted-proxies "
                     "several, separated by commas)\n";
        return 2;
    }
    // The third limit is the listener's own overall maximum, so the per-request limits and the
    // listener start from the same number.
    const zano::api::BodyLimits bodyLimits{options.smallBodyLimit, options.jsonBodyLimit, http.bodyLimit};
    http.bodyLimitFor = [bodyLimits](std::string_view method, std::string_view target,
                                     std::string_view type) {
        return zano::api::bodyLimitFor(bodyLimits, method, target, type);
    };
    http.answersAtOnce = zano::api::answersAtOnce;
    // Connections stay below the descriptor limit, so that the database and backups always find one.
    const std::size_t descriptors = raiseDescriptorLimit();
    // Below twice the reserve, half is kept back instead, so the subtraction cannot leave next to
    // nothing or wrap around. A limit of 1024 leaves 896 connections, a limit of 200 leaves 100.
    const std::size_t connectionRoom =
        descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors : descriptors / 2;
    // --max-connections can lower the number but not lift it above the room: 5000 asked for with a
    // descriptor limit of 1024 still gives 896.
    http.maxConnections =
        options.maxConnections ? std::min(options.maxConnections, connectionRoom) : connectionRoom;

    // The order of these three matters at the end too: they are destroyed in reverse, so the
    // server, whose handler holds a reference to `app`, goes before the app does.
    zano::api::ServerContext context(options.dir, {options.realtimePerAddress, options.streamQueueLimit});
    zano::api::App app(context, {passwordHashCost(), options.batchAnswerLimit});
    zano::http::HttpServer server(http, [&app](zano::api::Request& r) { return app.handleAsync(r); });
    // Binding happens here, before the backup hooks are set, because the restart arguments need
    // the real ports. A taken address or unusable TLS file throws to main.
    const auto ports = server.listen();
    for (std::size_t i = 0; i < ports.size(); ++i)
        std::cout << "Server started at " << (http.endpoints[i].tls ? "https://" : "http://")
                  << http.endpoints[i].host << ':' << ports[i] << std::endl;
    reportReplacedData(paths);

    // A restore through the API restarts the server on the same addresses.
    const auto again = restartArguments(args, http.endpoints, ports);
    // This and the settings below come before the schedule starts and before requests are served,
    // so no backup or restore of this process can run with half of them in place.
    context.backups().discardPartialFiles();
    // Called here on the main thread so that the waiting thread inherits its normal priority.
    context.backups().setRestartHook(startRestarter(again));
    context.backups().setRestoreLimit(options.restoreSizeLimit);
    // The schedule is set even without --backup-cron; `cron` is then empty, while the copy folder
    // still applies to other backups.
    context.backups().setSchedule({cron, options.backupKeep,
                                   options.backupCopyDir.empty()
                                       ? std::filesystem::path()
                                       : std::filesystem::path(options.backupCopyDir)});
    context.backups().startSchedule();
    server.run();
    std::cout << "Server stopped." << std::endl;
    return 0;
}

// Takes no lock, unlike a restore, so it also works beside a running server, which is when
// reportReplacedData suggests it.
int discardReplaced(const Options& options) {
    // The only positional word allowed is "restore" itself; a backup name next to
    // --discard-replaced is refused rather than ignored.
    if (options.positional.size() != 1) {
        std::cerr << kUsage;
        return 2;
    }
    const zano::storage::DataPaths paths{options.dir};
    try {
        const int removed = zano::backup::discardReplacedData(paths);
        std::cout << "Removed " << removed << " folder(s) of replaced data from " << paths.root.string()
                  << '.' << std::endl;
    } catch (const zano::backup::ArchiveError& e) {
        std::cerr << "zano-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

int restoreOffline(const Options& options) {
    // Comes before the operand count, because discarding takes no backup file.
    if (options.discardReplaced) return discardReplaced(options);
    if (options.positional.size() != 2) {
        std::cerr << kUsage;
        return 2;
    }
    const zano::storage::DataPaths paths{options.dir};
    std::filesystem::create_directories(paths.root);
    // Replacing the data of a running server underneath it would lose its writes.
    if (lockDataDir(paths) < 0) {
        std::cerr << "zano-server: a server is running on " << paths.root.string() << "; stop it first\n";
        return 1;
    }
    // A restore left unfinished (staged, or its swap interrupted) is finished first, so that its data
    // goes aside whole rather than under the new one.
    if (const auto earlier = zano::backup::applyStagedRestore(paths))
        std::cout << "An earlier restore was finished first; the data it replaced is in " << earlier->string()
                  << std::endl;
    // Staging only prepares the new data, and the swap follows once it has succeeded. An archive
    // that cannot be used therefore ends here with the current data still in place.
    try {
        zano::backup::stageRestore(options.positional[1], paths, options.restoreSizeLimit);
    } catch (const zano::backup::ArchiveError& e) {
        std::cerr << "zano-server: nothing was restored: " << e.what() << '\n';
        return 1;
    }
    // Empty when there was no data to set aside, which the message shows as "(nothing)".
    const auto aside = zano::backup::applyStagedRestore(paths);
    std::cout << "Restored " << options.positional[1] << " into " << paths.root.string() << ".\n"
              << "The replaced data is kept in " << (aside ? aside->string() : std::string("(nothing)"))
              << " until you remove it with: zano-server restore --discard-replaced --dir "
              << paths.root.string() << std::endl;
    return 0;
}

int adminUpsert(const Options& options) {
    // The four words are "admin", "upsert", the e-mail address and the password.
    if (options.positional.size() != 4) {
        std::cerr << kUsage;
        return 2;
    }
    std::string password = options.positional[3];
    // Reading from standard input keeps the password out of the process list and the shell's
    // history. Only the first line is used, without its line break; the read fails only when the
    // input ends before any character.
    if (password == "-" && !std::getline(std::cin, password)) {
        std::cerr << "no password on standard input\n";
        return 2;
    }
    zano::api::ServerContext context(options.dir);
    zano::api::upsertAdmin(context, options.positional[2], password, passwordHashCost());
    std::cout << "Administrator " << options.positional[2] << " saved." << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version count only as the first argument; further on, parseOptions refuses them
    // as unknown options.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (first == "--version") {
        std::cout << "zano-server " ZANO_VERSION "\n";
        return 0;
    }
    Options options;
    if (argc < 2 || !parseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    // Failures such as a lock file that cannot be opened or an address already taken arrive here
    // as exceptions and end in a one-line message instead of an abort.
    try {
        // The whole original command line goes along, program name included, because a restart
        // after a restore has to repeat it.
        if (!options.positional.empty() && options.positional[0] == "serve")
            return serve(options, std::vector<std::string>(argv, argv + argc));
        if (!options.positional.empty() && options.positional[0] == "restore") return restoreOffline(options);
        if (options.positional.size() >= 2 && options.positional[0] == "admin" &&
            options.positional[1] == "upsert")
            return adminUpsert(options);
    } catch (const std::exception& e) {
        std::cerr << "zano-server: " << e.what() << '\n';
        return 1;
    }
    // No command was given or it is not a known one.
    std::cerr << kUsage;
    return 2;
}
