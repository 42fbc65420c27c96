/*
 * Reads CPU counters from /proc, getrusage and sysconf and turns them into seconds and shares. A
 * LoadMeter takes its readings when it is built, and finish() takes them again and works with the
 * differences, so it has to be built just before the work it covers. What the machine was busy
 * with beyond the server and this process is reported as foreign.
 */
#include "cpu_meter.h"

#include "server_process.h"

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zano::bench {

namespace {

// Busy seconds of all CPUs together since boot (everything but idle and iowait; steal counts as busy).
double machineBusySeconds() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    double values[10] = {};
    for (double& v : values) in >> v;
    // The eight counters are user, nice, system, idle, iowait, irq, softirq and steal. The last
    // two read, guest and guest_nice, are left out because Linux already counts them in user and
    // nice.
    const double total =
        values[0] + values[1] + values[2] + values[3] + values[4] + values[5] + values[6] + values[7];
    return (total - values[3] - values[4]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double selfCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ThreadCpu threadCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

double loadAverage1() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

int processorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Falls back to 1 because the result is used as a divisor.
    return n > 0 ? static_cast<int>(n) : 1;
}

double idleForeignShare(double seconds) {
    const double busy0 = machineBusySeconds(), self0 = selfCpuSeconds(), wall0 = wallSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // This process's own time is taken off, so the sampling doesn't count as other work.
    const double busy = machineBusySeconds() - busy0 - (selfCpuSeconds() - self0);
    return busy / ((wallSeconds() - wall0) * processorCount());
}

LoadMeter::LoadMeter(const ServerProcess& server)
    : m_server(server),
      m_load1(loadAverage1()),
      m_busy(machineBusySeconds()),
      m_server0(server.cpuSeconds()),
      m_self0(selfCpuSeconds()),
      m_wall0(wallSeconds()) {}

MachineLoad LoadMeter::finish() const {
    MachineLoad load;
    load.load1Before = m_load1;
    load.load1After = loadAverage1();
    load.wallSeconds = wallSeconds() - m_wall0;
    load.serverCpuSeconds = m_server.cpuSeconds() - m_server0;
    load.generatorCpuSeconds = selfCpuSeconds() - m_self0;
    const double busy = machineBusySeconds() - m_busy;
    // On 4 cores over 10 s, 12 busy seconds with 5 for the server and 5 for the generator leave 2
    // of 40, a share of 0.05.
    const double foreign = busy - load.serverCpuSeconds - load.generatorCpuSeconds;
    // /proc counts in clock ticks, so a run of a few milliseconds can seem to use more than every CPU.
    load.foreignShare =
        load.wallSeconds > 0 ? std::clamp(foreign / (load.wallSeconds * processorCount()), 0.0, 1.0) : 0;
    return load;
}

}  // namespace zano::bench
