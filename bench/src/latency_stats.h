#pragma once
// Summary of a set of latencies: best, worst, percentiles, mean.

#include <cstdint>
#include <vector>

namespace zano::bench {

struct LatencySummary {
    std::size_t count = 0;
    double bestMs = 0, p50Ms = 0, p90Ms = 0, p99Ms = 0, worstMs = 0, meanMs = 0;
};

// Nearest-rank percentiles over the samples (sorted in place).
LatencySummary summarize(std::vector<std::int64_t>& latenciesNs);

}  // namespace zano::bench
