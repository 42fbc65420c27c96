#pragma once
// Runs zano-server as a child process on a loopback port with its own data directory.

#include "socket_util.h"

#include <sys/types.h>
#include <string>

namespace zano::bench {

struct ServerMemory {
    long rssKb = 0;   // VmRSS: resident now
    long peakKb = 0;  // VmHWM: the highest resident size so far
};

class ServerProcess {
public:
    ServerProcess(std::string binary, std::string dataDir, std::string logFile, int bcryptCost);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // `zano-server admin upsert`, the password passed on standard input.
    void upsertAdmin(const std::string& email, const std::string& password) const;

    // Starts `zano-server serve` on 127.0.0.1 with an OS-chosen port and waits for it to listen.
    Endpoint start();
    // SIGTERM, then waits for the process to end.
    void stop();

    pid_t pid() const { return m_pid; }
    ServerMemory memory() const;
    // The server's user + system CPU time so far.
    double cpuSeconds() const;

private:
    std::string m_binary;
    std::string m_dataDir;
    std::string m_logFile;
    int m_bcryptCost;
    pid_t m_pid = -1;
    int m_stdout = -1;
};

}  // namespace zano::bench
