#pragma once
// A realtime client for tests: opens GET /api/realtime on its own connection, keeps its client id
// and reads the events as they come.

#include "http_client.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zano::testing {

struct StreamEvent {
    std::string id;
    std::string name;
    std::string data;
};

class EventStreamClient {
public:
    struct Options {
        // A receive buffer this small (bytes, 0 = the system's) makes a client that never reads
        // fill up quickly.
        int receiveBuffer = 0;
    };
    // Connects and reads the PB_CONNECT event; throws when the stream does not open.
    explicit EventStreamClient(int port) : EventStreamClient(port, Options{}) {}
    EventStreamClient(int port, Options options);
    ~EventStreamClient();
    EventStreamClient(const EventStreamClient&) = delete;
    EventStreamClient& operator=(const EventStreamClient&) = delete;

    const std::string& clientId() const { return m_clientId; }
    // POST /api/realtime for this client.
    HttpResponse subscribe(const std::vector<std::string>& subscriptions,
                           const std::string& token = {}) const;

    // The next event, or nothing when none arrives within `wait` or the stream has ended.
    std::optional<StreamEvent> next(std::chrono::milliseconds wait);
    // Every event that arrives within `wait`.
    std::vector<StreamEvent> drain(std::chrono::milliseconds wait);
    // True once the server has ended the stream (reading and dropping any events until then).
    bool endedWithin(std::chrono::milliseconds wait);

private:
    bool readMore(std::chrono::milliseconds wait);  // false on timeout or end of stream

    int m_port;
    int m_fd = -1;
    bool m_ended = false;
    std::string m_buffer;
    std::string m_clientId;
};

}  // namespace zano::testing
