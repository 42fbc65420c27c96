/*
 * Launches the server binary as a child process, briefly to create an admin account and then as
 * the long-running server, and reads that server's memory and CPU use from /proc. Both launches go
 * through one fork-and-exec helper. start() records the child's pid and the read end of its output
 * pipe; memory(), cpuSeconds() and stop() work on that state, so readings mean something only
 * between start() and stop(). After stop() the same object can be started again on the same data
 * directory, usually on another port.
 */
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zano::bench {

namespace {

// Forks and execs argv with the bcrypt cost in the environment; stdin/stdout from the given
// descriptors (-1 keeps ours), stderr appended to the log file.
pid_t spawn(const std::vector<std::string>& args, int cost, const std::string& logFile, int stdinFd,
            int stdoutFd) {
    // The pointers borrow from args, which outlives the exec. execv wants a null-terminated array
    // of non-const pointers but does not change the strings.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string costValue = std::to_string(cost);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // dup2 leaves the copy without the close-on-exec flag, so the standard stream survives
        // execv while the O_CLOEXEC pipe ends it came from are closed.
        if (stdinFd >= 0) ::dup2(stdinFd, STDIN_FILENO);
        if (stdoutFd >= 0) ::dup2(stdoutFd, STDOUT_FILENO);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) ::dup2(log, STDERR_FILENO);
        ::setenv("ZANO_BCRYPT_COST", costValue.c_str(), 1);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent. upsertAdmin() sees a non-zero status, start() sees end of file.
        _exit(127);
    }
    return pid;
}

// strtol skips the blanks after the colon and stops at the unit: "VmRSS:   5120 kB" gives 5120. A
// process or field that is not there gives 0.
long statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return 0;
}

}  // namespace

ServerProcess::ServerProcess(std::string binary, std::string dataDir, std::string logFile, int bcryptCost)
    : m_binary(std::move(binary)),
      m_dataDir(std::move(dataDir)),
      m_logFile(std::move(logFile)),
      m_bcryptCost(bcryptCost) {}

ServerProcess::~ServerProcess() {
    stop();
}

void ServerProcess::upsertAdmin(const std::string& email, const std::string& password) const {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn({m_binary, "admin", "upsert", email, "-", "--dir", m_dataDir}, m_bcryptCost,
                            m_logFile, in[0], devNull);
    ::close(in[0]);
    ::close(devNull);
    const std::string line = password + "\n";
    const bool written = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(in[1]);
    // Both pipe ends are closed in the parent by now, so a child that reads to end of file gets
    // there and this wait can finish.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("zano-server admin upsert failed; see " + m_logFile);
}

// Call it with no server running: m_pid and m_stdout are overwritten without ending an earlier
// child.
Endpoint ServerProcess::start() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Every simulated client comes from the one loopback address, so the per-address allowances (meant
    // for one shop's devices) are lifted; the server's other limits stay as shipped.
    m_pid = spawn({m_binary, "serve", "--http", "127.0.0.1:0", "--dir", m_dataDir, "--work-per-address",
                   "1000000", "--realtime-per-address", "1000000"},
                  m_bcryptCost, m_logFile, -1, out[1]);
    ::close(out[1]);
    // With the parent's write end closed, a server that exits early makes read() return 0 and ends
    // the loop below at once. The read end stays open until stop(), so later output does not meet
    // a broken pipe.
    m_stdout = out[0];

    static const std::string banner = "Server started at http://127.0.0.1:";
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_stdout, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        const auto at = text.find(banner);
        // The newline must have arrived too, because a read can end inside the port: "80" may be
        // the start of "8090".
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            Endpoint endpoint;
            endpoint.port =
                static_cast<std::uint16_t>(std::strtoul(text.c_str() + at + banner.size(), nullptr, 10));
            return endpoint;
        }
    }
    stop();
    throw std::runtime_error("zano-server did not start; see " + m_logFile);
}

void ServerProcess::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        // Waits at most 100 × 0.1 s = 10 s for a voluntary exit.
        for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) ::usleep(100'000);
        // Zero means still running. If the loop already reaped the child, this call returns -1
        // instead and SIGKILL is skipped.
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        // Makes a second stop(), such as the destructor's, do nothing.
        m_pid = -1;
    }
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdout = -1;
}

ServerMemory ServerProcess::memory() const {
    return {statusField(m_pid, "VmRSS"), statusField(m_pid, "VmHWM")};
}

double ServerProcess::cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised command name; utime and stime are fields 14 and 15.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the space after it, so the first field read is number 3, which is
    // where the index starts.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stod(field);
        if (index == 15) {
            stime = std::stod(field);
            break;
        }
    }
    // The fields count clock ticks: 250 + 50 ticks at 100 per second are 3 seconds.
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace zano::bench
