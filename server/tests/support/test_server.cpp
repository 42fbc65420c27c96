/*
 * Runs the server binary as a child process: starts it on a free port, learns the ports from its
 * output, and stops, kills or restarts it. A positive m_pid marks a running child; stop and kill
 * wait for it and then set -1, so calling either again does nothing. One-off command-line runs
 * have their own fork, which feeds input and collects output. The helpers that sign in an admin
 * and create or count records go through HttpClient and throw unless the answer is 200.
 */
#include "test_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zano::testing {

namespace {

constexpr const char* kReadyMarker = "Server started at http://";
constexpr const char* kHttpsReadyMarker = "Server started at https://";

// The port at the end of the line that starts with `marker`, or 0.
int portAfter(const std::string& line, const char* marker) {
    const auto at = line.find(marker);
    if (at == std::string::npos) return 0;
    const auto colon = line.find(':', at + std::string(marker).size());
    return colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 1));
}

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zano-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

int waitForExit(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGKILL (9) reports 137. -1 means that its
    // status could not be obtained.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

TestServer::TestServer(std::string dataDir) : TestServer(std::move(dataDir), {}) {}

TestServer::TestServer(std::string dataDir, std::vector<std::string> serveOptions)
    : m_dataDir(std::move(dataDir)), m_serveOptions(std::move(serveOptions)) {
    // An empty path asks for a private directory, which the destructor removes; a directory named
    // by the caller is left in place.
    if (m_dataDir.empty()) {
        m_dataDir = makeTempDir();
        m_ownsDir = true;
    }
    start();
}

TestServer::~TestServer() {
    // The server has to be gone before its directory is removed, and stop returns only after
    // waiting for it.
    stop();
    if (m_ownsDir) {
        std::error_code ec;
        std::filesystem::remove_all(m_dataDir, ec);
    }
}

void TestServer::start() {
    // Port 0 lets the system pick a free port, which is why the real one has to be read from the
    // output.
    std::vector<std::string> argvText{ZANO_SERVER_BINARY, "serve", "--http",
                                      "127.0.0.1:0",      "--dir", m_dataDir};
    argvText.insert(argvText.end(), m_serveOptions.begin(), m_serveOptions.end());
    std::vector<char*> argv;
    // argv points into the strings of argvText, so argvText must not change from here until execv.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(ZANO_SERVER_BINARY, argv.data());
        // Reached only when execv fails. _Exit skips the exit handlers and buffered output that
        // the child copied from the test process.
        std::_Exit(127);
    }
    ::close(fds[1]);
    // The server prints each address once it listens on it; the ports come from those lines.
    const bool https =
        std::find(m_serveOptions.begin(), m_serveOptions.end(), "--https") != m_serveOptions.end();
    FILE* out = ::fdopen(fds[0], "r");
    char line[512];
    // Ends once the expected ports are known, or at end of file when the server exits early; the
    // check below then throws.
    while ((m_port == 0 || (https && m_httpsPort == 0)) && std::fgets(line, sizeof line, out)) {
        const std::string text(line);
        if (const int port = portAfter(text, kReadyMarker)) m_port = port;
        if (const int port = portAfter(text, kHttpsReadyMarker)) m_httpsPort = port;
    }
    // Keep draining the server's output so it never blocks on a full pipe.
    std::thread([out] {
        char sink[512];
        while (std::fgets(sink, sizeof sink, out)) {
        }
        // The detached thread owns the stream and closes it once the server's end of the pipe is
        // closed.
        std::fclose(out);
    }).detach();
    if (m_port == 0 || (https && m_httpsPort == 0)) {
        stop();
        throw std::runtime_error("zano-server did not start");
    }
}

void TestServer::stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    // Waits without a time limit, so a server that ignores SIGTERM would hold up the test.
    m_lastExitStatus = waitForExit(m_pid);
    m_pid = -1;
}

void TestServer::kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    m_lastExitStatus = waitForExit(m_pid);
    m_pid = -1;
}

void TestServer::restart() {
    stop();
    // start reads output only while a port is 0, so an old value would end its loop at once and
    // stay in use.
    m_port = 0;
    m_httpsPort = 0;
    start();
}

std::string TestServer::adminToken(const std::string& email, const std::string& password) {
    if (runServerCli({"admin", "upsert", email, password, "--dir", m_dataDir}) != 0)
        throw std::runtime_error("admin upsert failed");
    auto r =
        client().postJson("/api/admins/auth-with-password", {{"identity", email}, {"password", password}});
    if (r.status != 200) throw std::runtime_error("admin sign-in failed: " + r.body);
    return r.json().at("token").get<std::string>();
}

TestServer& sharedServer() {
    // Has to precede the server's construction, since the child inherits the environment at fork.
    // The final 0 keeps a cost that is already set.
    static const bool cheapHashing = ::setenv("ZANO_BCRYPT_COST", "4", 0) == 0;
    static TestServer instance;
    (void)cheapHashing;
    return instance;
}

const std::string& sharedAdminToken() {
    static const std::string token = sharedServer().adminToken();
    return token;
}

std::string uniqueTag(const std::string& prefix) {
    static std::atomic<int> counter{0};
    static const auto start = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id separates parallel test processes, the clock part a reused id, and the
    // counter the calls within one process. The fifth call with "t" in process 4321 could give
    // "t4321_123456_5".
    return prefix + std::to_string(::getpid()) + "_" + std::to_string(start % 1000000) + "_" +
           std::to_string(++counter);
}

std::string recordsPath(const std::string& collection, const std::string& rest) {
    return "/api/collections/" + collection + "/records" + rest;
}

nlohmann::json createRecord(const HttpClient& client, const std::string& token, const std::string& collection,
                            const nlohmann::json& body) {
    const auto r = client.postJson(recordsPath(collection), body, token);
    if (r.status != 200) throw std::runtime_error("creating a " + collection + " record failed: " + r.body);
    return r.json();
}

long long countRecords(const HttpClient& client, const std::string& adminToken, const std::string& collection,
                       const std::string& filter) {
    // One record per page is enough, because only totalItems is read from the answer.
    std::string query = "?perPage=1";
    if (!filter.empty()) query += "&filter=" + urlEncode(filter);
    const auto r = client.get(recordsPath(collection, query), adminToken);
    if (r.status != 200) throw std::runtime_error("counting " + collection + " failed: " + r.body);
    return r.json().at("totalItems").get<long long>();
}

int runServerCli(const std::vector<std::string>& args, std::string* output) {
    return runServerCliWithInput(args, {}, output);
}

int runServerCliWithInput(const std::vector<std::string>& args, const std::string& input,
                          std::string* output) {
    std::vector<std::string> argvText{ZANO_SERVER_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
    const int pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(ZANO_SERVER_BINARY, argv.data());
        std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The program may exit without reading its input; that must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t written = 0; written < input.size();) {
        const auto n = ::write(in[1], input.data() + written, input.size() - written);
        // With SIGPIPE ignored, writing to a program that has closed its input returns -1 and ends
        // the loop.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    std::string text;
    char buf[512];
    // End of file arrives only because this process closed its own copy of the write end above.
    for (;;) {
        const auto n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (output) *output = text;
    // Waiting comes after reading, since a child blocked on a full output pipe would never exit.
    return waitForExit(pid);
}

}  // namespace zano::testing
