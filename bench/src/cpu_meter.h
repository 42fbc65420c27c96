#pragma once
// How busy the machine was with other people's work while a scenario ran: the machine's busy CPU
// time minus the server's and the generator's own, plus the load averages.

#include <string>

namespace zano::bench {

class ServerProcess;

struct MachineLoad {
    double load1Before = 0;
    double load1After = 0;
    double foreignShare = 0;  // CPU used by other processes, as a share of all cores (0..1)
    double serverCpuSeconds = 0;
    double generatorCpuSeconds = 0;
    double wallSeconds = 0;
};

class LoadMeter {
public:
    explicit LoadMeter(const ServerProcess& server);
    MachineLoad finish() const;

private:
    const ServerProcess& m_server;
    double m_load1 = 0;
    double m_busy = 0;
    double m_server0 = 0;
    double m_self0 = 0;
    double m_wall0 = 0;
};

// The calling thread's CPU time so far, split into user space and kernel.
struct ThreadCpu {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};
ThreadCpu threadCpu();

double loadAverage1();
int processorCount();
// Samples the machine for `seconds` with nothing of ours running: the share other work takes.
double idleForeignShare(double seconds);

}  // namespace zano::bench
