#pragma once
// Realtime fan-out: many idle event-stream subscribers, then single writes, timing how long each
// write takes to reach every subscriber.

#include "load_engine.h"
#include "socket_util.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zano::bench {

struct FanoutPlan {
    Endpoint endpoint;
    std::size_t subscribers = 2000;
    std::size_t writes = 50;
    std::string adminToken;
    std::string collection = "items";
    std::chrono::milliseconds deliveryTimeout{10'000};  // per write
    std::chrono::milliseconds pauseBetweenWrites{20};
    std::chrono::milliseconds setupTimeout{60'000};  // connecting and subscribing everyone
    std::function<void()> onAllSubscribed;           // e.g. sample the server's memory
    // A steady load of `sales` creates (a collection no subscriber watches) from another thread
    // while the writes are timed (0: none). It starts `backgroundWarmUp` before the first write.
    double backgroundRate = 0;
    ConnectionMode backgroundMode = ConnectionMode::KeepAlive;
    std::size_t backgroundConcurrency = 64;
    std::chrono::milliseconds backgroundWarmUp{1'000};
};

struct FanoutResult {
    std::size_t connected = 0;
    std::size_t subscribed = 0;
    double connectSeconds = 0;
    double subscribeSeconds = 0;
    std::vector<std::int64_t> allDeliveredNs;    // per write: request sent -> last subscriber has the event
    std::vector<std::int64_t> firstDeliveredNs;  // per write: request sent -> first subscriber has it
    std::vector<std::int64_t> deliveriesNs;      // every single delivery
    std::vector<std::int64_t> writeResponseNs;   // per write: the create request's own latency
    std::size_t missedDeliveries = 0;
    std::size_t failedWrites = 0;
    double generatorCpuSeconds = 0;  // during the write phase
    LoadResult background;           // the steady create load, when there was one
    std::string firstError;
};

FanoutResult runFanout(const FanoutPlan& plan);

}  // namespace zano::bench
