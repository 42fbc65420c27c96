/*
 * Sorts the samples once and reads the extremes and percentiles from their positions, then
 * converts nanoseconds to milliseconds. The caller's vector is left sorted.
 */
#include "latency_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zano::bench {

namespace {

double toMs(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// Nearest-rank: the smallest sample with at least q of the samples at or below it.
std::int64_t percentile(const std::vector<std::int64_t>& sorted, double q) {
    // Ranks count from 1: with 5 samples the median is rank 3 (2.5 rounded up), at index 2. The
    // clamp needs at least one sample.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

LatencySummary summarize(std::vector<std::int64_t>& latenciesNs) {
    LatencySummary s;
    s.count = latenciesNs.size();
    // An empty set returns zeros here, before front(), the percentiles and the division by the
    // count.
    if (latenciesNs.empty()) return s;
    std::sort(latenciesNs.begin(), latenciesNs.end());
    s.bestMs = toMs(latenciesNs.front());
    s.worstMs = toMs(latenciesNs.back());
    s.p50Ms = toMs(percentile(latenciesNs, 0.50));
    s.p90Ms = toMs(percentile(latenciesNs, 0.90));
    s.p99Ms = toMs(percentile(latenciesNs, 0.99));
    const long double total = std::accumulate(latenciesNs.begin(), latenciesNs.end(), 0.0L);
    s.meanMs = static_cast<double>(total / static_cast<long double>(latenciesNs.size())) / 1e6;
    return s;
}

}  // namespace zano::bench
