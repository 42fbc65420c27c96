// The only translation unit that includes Boost.Beast: it is slow to compile.
#include <utility>  // Boost 1.74's awaitable.hpp needs it first

#include "http/http_server.h"

#include "http/fair_queue.h"
#include "http/forwarded_for.h"
#include "realtime/event_stream.h"

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zano::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
namespace ssl = asio::ssl;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using api::Request;
using api::Response;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(60);
// A TLS handshake not done by then is given up, so a client that stalls in it holds only its own
// connection, and that not for long.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// How long a closing TLS connection waits for the client to acknowledge the close.
constexpr auto kTlsCloseTimeout = std::chrono::seconds(2);
// Scheduling priority of the handler threads (Linux nice values are per thread): below the I/O threads.
constexpr int kWorkerNice = 5;
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// An event stream with nothing to say for this long is closed; clients reconnect.
constexpr auto kStreamIdleTimeout = std::chrono::minutes(5);

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

const char* kTooLarge = R"({"code":413,"message":"Request entity too large.","data":{}})";
const char* kBadRequest =
    R"({"code":400,"message":"Something went wrong while processing your request.","data":{}})";
const char* kNotFound = R"({"code":404,"message":"The requested resource wasn't found.","data":{}})";
const char* kTooManyRequests = R"({"code":429,"message":"Too many requests.","data":{}})";
const char* kInternal =
    R"({"code":500,"message":"Something went wrong while processing your request.","data":{}})";
const char* kPlainOnTlsPort = R"({"code":400,"message":"This address takes HTTPS only.","data":{}})";

template <class Stream>
constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

// The ends of a connection that are no fault of ours: the client left, was too slow, or was dropped.
bool isQuietEnd(const beast::error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
           ec == asio::error::operation_aborted || ec == beast::error::timeout ||
           ec == asio::error::connection_reset || ec == ssl::error::stream_truncated;
}

bhttp::response<bhttp::string_body> toBeast(const Response& r, unsigned version, bool keepAlive, bool head) {
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(r.status), version};
    out.set(bhttp::field::server, "zano-server");
    if (!r.contentType.empty()) out.set(bhttp::field::content_type, r.contentType);
    for (const auto& [name, value] : r.headers) out.set(name, value);
    out.keep_alive(keepAlive);
    if (!head) out.body() = r.body;
    out.prepare_payload();
    if (head) out.content_length(r.body.size());
    return out;
}

// Only a single `chunked` coding is read (RFC 9112 6.1): anything else in Transfer-Encoding would
// leave the body's length to guesswork.
bool acceptableTransferEncoding(const bhttp::request<bhttp::string_body>& message) {
    int count = 0;
    for (const auto& field : message) {
        if (field.name() != bhttp::field::transfer_encoding) continue;
        if (++count > 1) return false;
        std::string_view value(field.value().data(), field.value().size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (lower(value) != "chunked") return false;
    }
    return true;
}

Response errorResponse(int status, const char* body) {
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

}  // namespace

struct HttpServer::Impl {
    ServerOptions options;
    Handler handler;
    // Connections waiting for (the rest of) a request's headers: the ones given up first when the
    // server is at its connection cap or out of descriptors.
    struct Waiting {
        beast::tcp_stream* stream = nullptr;
        bool alive = true;     // written only on the connection's strand
        bool reading = false;  // the same
        unsigned round = 0;    // which header read this is; written on the strand under socketsMutex
        std::chrono::steady_clock::time_point since;
    };

    // What sessions touch as they end, declared before `io` so that it outlives the sessions that
    // `io` destroys unfinished at the end.
    std::mutex socketsMutex;
    std::set<tcp::socket*> openSockets;
    std::map<Waiting*, std::shared_ptr<Waiting>> waiting;  // guarded by socketsMutex
    std::atomic<std::size_t> openConnections{0};

    // Closed as the server goes: an answer that arrives later is then dropped rather than posted to
    // the pools being torn down.
    struct Gate {
        std::mutex mutex;
        bool open = true;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    asio::io_context io;
    // Declared after `io`: destroyed (joined) first, while the sessions it works for still exist.
    asio::thread_pool workers;
    std::latch workersNiced;
    FairQueue work;
    asio::signal_set signals{io, SIGINT, SIGTERM};

    // Closes the connection that has waited longest for a request, if any.
    void dropLongestWaiting() {
        std::shared_ptr<Waiting> oldest;
        unsigned round = 0;
        {
            std::lock_guard lock(socketsMutex);
            for (const auto& [_, w] : waiting)
                if (!oldest || w->since < oldest->since) oldest = w;
            if (!oldest) return;
            waiting.erase(oldest.get());
            round = oldest->round;
        }
        asio::post(oldest->stream->get_executor(), [oldest, round] {
            if (oldest->alive && oldest->reading && oldest->round == round) oldest->stream->cancel();
        });
    }

    Impl(ServerOptions o, Handler h)
        : options(std::move(o)),
          handler(std::move(h)),
          io(static_cast<int>(options.threads)),
          workers(std::max(1u, options.workers)),
          workersNiced(std::max(1u, options.workers)),
          work({std::max(1u, options.workers), options.workPerAddress, options.longestWorkWait},
               [this](std::function<void()> task) { asio::post(workers, std::move(task)); }) {
        // Handler work yields the CPU to the I/O threads, so that health checks, event streams and
        // accepting connections keep moving while the workers hash passwords or scan tables. Each
        // task waits for the others, so every worker thread takes exactly one.
        for (unsigned i = 0; i < std::max(1u, options.workers); ++i)
            asio::post(workers, [this] {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
                workersNiced.arrive_and_wait();
            });
        // A pool stopped before every thread took its task would leave the others waiting for
        // good: a server that fails to listen is torn down at once.
        workersNiced.wait();
    }

    ~Impl() {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
    }

    Response dispatch(Request& request) {
        try {
            return handler(request);
        } catch (const std::exception& e) {
            std::cerr << "handler error on " << request.method << ' ' << request.target << ": " << e.what()
                      << '\n';
            return errorResponse(500, kInternal);
        }
    }

    // Makes an answer that came later, on a worker thread.
    static Response answer(const api::Answer& make) {
        try {
            return make();
        } catch (const std::exception& e) {
            std::cerr << "handler error: " << e.what() << '\n';
            return errorResponse(500, kInternal);
        }
    }

    using Deliver = std::function<void(Response)>;

    // Waits, without holding a thread, for the response that `start` arranges to hand, from any
    // thread, to the Deliver it is given; `refused` when `start` returns false. Runs on the
    // connection's strand: the wake-up is posted there, so it cannot slip in between the check and
    // the wait.
    asio::awaitable<Response> awaitResponse(const std::function<bool(Deliver)>& start,
                                            const Response& refused) {
        struct Pending {
            std::optional<Response> response;
            asio::steady_timer* timer = nullptr;  // touched on the strand only
        };
        auto executor = co_await asio::this_coro::executor;
        auto pending = std::make_shared<Pending>();
        asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
        pending->timer = &timer;
        const bool started = start([pending, executor, gate = gate](Response response) {
            std::lock_guard lock(gate->mutex);
            if (!gate->open) return;
            asio::post(executor, [pending, response = std::move(response)]() mutable {
                pending->response = std::move(response);
                if (pending->timer) pending->timer->cancel();
            });
        });
        if (!started) {
            pending->timer = nullptr;
            co_return refused;
        }
        while (!pending->response) {
            beast::error_code ec;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        pending->timer = nullptr;
        Response response = std::move(*pending->response);
        co_return response;
    }

    // Waits for a response that comes later (a write waiting for its commit); it is made on a worker.
    asio::awaitable<Response> awaitLater(std::function<void(api::Deliver)> later) {
        // Locals, not temporaries in the awaited call's arguments: GCC 12 has mishandled those.
        const std::function<bool(Deliver)> start = [this, &later](Deliver deliver) {
            later([this, deliver = std::move(deliver), gate = gate](api::Answer make) {
                std::lock_guard lock(gate->mutex);
                if (!gate->open) return;
                asio::post(workers, [deliver, make = std::move(make)] { deliver(answer(make)); });
            });
            return true;
        };
        const Response none;
        Response answered = co_await awaitResponse(start, none);
        co_return answered;
    }

    // Runs the handler on a worker, in its address's turn (see FairQueue).
    asio::awaitable<Response> onWorker(Request& request) {
        const std::function<bool(Deliver)> start = [this, &request](Deliver deliver) {
            return work.submit(
                request.remoteAddress, [this, &request, deliver = std::move(deliver)](bool expired) {
                    deliver(expired ? errorResponse(429, kTooManyRequests) : dispatch(request));
                });
        };
        const Response refused = errorResponse(429, kTooManyRequests);
        Response answered = co_await awaitResponse(start, refused);
        co_return answered;
    }

    // Runs the handler: at once for the cheap routes, else on a worker while this connection waits.
    asio::awaitable<Response> handle(Request& request) {
        if (!options.answersAtOnce || options.answersAtOnce(request.method, request.target)) {
            Response response = dispatch(request);
            if (!response.later) co_return response;
            Response answered = co_await awaitLater(std::move(response.later));
            co_return answered;
        }
        Response response = co_await onWorker(request);
        if (!response.later) co_return response;
        Response answered = co_await awaitLater(std::move(response.later));
        co_return answered;
    }

    // Marks the connection as waiting for the client (a handshake or a request's headers): such
    // connections are the first given up at the connection cap.
    void startWaiting(Waiting& slot, const std::shared_ptr<Waiting>& owner) {
        {
            std::lock_guard lock(socketsMutex);
            slot.since = std::chrono::steady_clock::now();
            ++slot.round;
            waiting.emplace(&slot, owner);
        }
        slot.reading = true;
    }

    void stopWaiting(Waiting& slot) {
        slot.reading = false;
        std::lock_guard lock(socketsMutex);
        waiting.erase(&slot);
    }

    asio::awaitable<void> plainSession(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        co_await connection(stream);
    }

    asio::awaitable<void> tlsSession(tcp::socket socket, std::shared_ptr<ssl::context> tls) {
        TlsStream stream(std::move(socket), *tls);
        co_await connection(stream);
    }

    template <class Stream>
    asio::awaitable<void> connection(Stream& stream) {
        auto& transport = beast::get_lowest_layer(stream);
        {
            std::lock_guard lock(socketsMutex);
            openSockets.insert(&transport.socket());
        }
        auto waitSlot = std::make_shared<Waiting>();
        waitSlot->stream = &transport;
        struct Leave {
            Impl& impl;
            std::shared_ptr<Waiting> slot;
            ~Leave() {
                slot->alive = false;
                {
                    std::lock_guard lock(impl.socketsMutex);
                    impl.waiting.erase(slot.get());
                }
                --impl.openConnections;
            }
        } leave{*this, waitSlot};
        std::string remote;
        {
            beast::error_code ignored;
            auto endpoint = transport.socket().remote_endpoint(ignored);
            if (!ignored) remote = endpoint.address().to_string();
        }
        beast::flat_buffer buffer;
        bool secured = true;
        if constexpr (kIsTls<Stream>) secured = co_await handshake(stream, buffer, waitSlot);
        [[maybe_unused]] bool closeTls = false;
        if (secured) closeTls = co_await exchange(stream, buffer, remote, waitSlot);
        {
            std::lock_guard lock(socketsMutex);
            openSockets.erase(&transport.socket());
        }
        if constexpr (kIsTls<Stream>) {
            if (closeTls) {
                beast::error_code ignored;
                transport.expires_after(kTlsCloseTimeout);
                co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ignored));
            }
        }
        beast::error_code ignored;
        transport.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Sets up TLS on a new connection. A client that speaks plain HTTP to this port gets a 400 in
    // plain HTTP saying so, rather than bytes it cannot read; false then and on any failure.
    asio::awaitable<bool> handshake(TlsStream& stream, beast::flat_buffer& buffer,
                                    const std::shared_ptr<Waiting>& waitSlot) {
        auto& transport = beast::get_lowest_layer(stream);
        beast::error_code ec;
        transport.expires_after(kHandshakeTimeout);
        startWaiting(*waitSlot, waitSlot);
        const bool tls = co_await beast::async_detect_ssl(transport, buffer,
                                                          asio::redirect_error(asio::use_awaitable, ec));
        if (!ec && !tls) {
            stopWaiting(*waitSlot);
            auto out = toBeast(errorResponse(400, kPlainOnTlsPort), 11, false, false);
            transport.expires_after(kWriteTimeout);
            co_await bhttp::async_write(transport, out, asio::redirect_error(asio::use_awaitable, ec));
            co_return false;
        }
        if (!ec) {
            const std::size_t used = co_await stream.async_handshake(
                ssl::stream_base::server, buffer.data(), asio::redirect_error(asio::use_awaitable, ec));
            buffer.consume(used);
        }
        stopWaiting(*waitSlot);
        co_return !ec;
    }

    // Reads requests and answers them until the connection ends; true when it ended in an orderly
    // way between requests (so a TLS connection may be closed with its close notice).
    template <class Stream>
    asio::awaitable<bool> exchange(Stream& stream, beast::flat_buffer& buffer, const std::string& remote,
                                   const std::shared_ptr<Waiting>& waitSlot) {
        auto& transport = beast::get_lowest_layer(stream);
        beast::error_code ec;
        for (;;) {
            bhttp::request_parser<bhttp::string_body> parser;
            parser.body_limit(options.bodyLimit);
            parser.header_limit(64 * 1024);
            transport.expires_after(kReadTimeout);
            startWaiting(*waitSlot, waitSlot);
            co_await bhttp::async_read_header(stream, buffer, parser,
                                              asio::redirect_error(asio::use_awaitable, ec));
            stopWaiting(*waitSlot);
            // A framing other than plain chunked cannot be read safely: refuse it before the body.
            if (!ec && !acceptableTransferEncoding(parser.get())) ec = bhttp::error::bad_transfer_encoding;
            if (!ec && options.bodyLimitFor) {
                const auto& head = parser.get();
                const auto limit = options.bodyLimitFor(
                    std::string_view(head.method_string().data(), head.method_string().size()),
                    std::string_view(head.target().data(), head.target().size()),
                    std::string_view(head[bhttp::field::content_type].data(),
                                     head[bhttp::field::content_type].size()));
                if (parser.content_length() && *parser.content_length() > limit)
                    ec = bhttp::error::body_limit;
                else
                    parser.body_limit(limit);
            }
            if (!ec && !parser.is_done())
                co_await bhttp::async_read(stream, buffer, parser,
                                           asio::redirect_error(asio::use_awaitable, ec));
            if (isQuietEnd(ec)) co_return ec == bhttp::error::end_of_stream;
            if (ec) {
                const bool tooLarge = ec == bhttp::error::body_limit;
                auto out = toBeast(errorResponse(tooLarge ? 413 : 400, tooLarge ? kTooLarge : kBadRequest),
                                   11, false, false);
                transport.expires_after(kWriteTimeout);
                co_await bhttp::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
                co_return !ec;
            }
            auto message = parser.release();
            Request request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message)
                request.headers[lower(std::string_view(
                    field.name_string().data(), field.name_string().size()))] = std::string(field.value());
            request.body = std::move(message.body());
            request.remoteAddress =
                options.trustedProxies.empty()
                    ? remote
                    : clientAddress(remote, request.header("x-forwarded-for"), options.trustedProxies);

            const bool head = message.method() == bhttp::verb::head;
            if (head) request.method = "GET";
            Response response = co_await handle(request);
            if (response.stream && head) {
                // HEAD gets the stream's headers and no stream: the client it registered goes again.
                response.stream->disconnected();
                response.stream.reset();
            }
            if (response.stream) {
                co_await streamEvents(stream, response);
                co_return false;
            }
            const bool keepAlive = message.keep_alive();
            if (!response.file.empty()) {
                const bool sent = co_await sendFile(stream, response, message.version(), keepAlive, head);
                if (!sent || !keepAlive) co_return sent;
                continue;
            }
            auto out = toBeast(response, message.version(), keepAlive, head);
            transport.expires_after(kWriteTimeout);
            co_await bhttp::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
            if (ec || !keepAlive) co_return !ec;
        }
    }

    // Sends a response whose body is a file, a piece at a time: the file is never held in memory, and
    // the write deadline applies to each piece, so a large file may take as long as its reader needs.
    template <class Stream>
    asio::awaitable<bool> sendFile(Stream& stream, const Response& response, unsigned version, bool keepAlive,
                                   bool head) {
        auto& transport = beast::get_lowest_layer(stream);
        beast::error_code ec;
        const int fd = ::open(response.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0) ::close(fd);
            auto out = toBeast(errorResponse(404, kNotFound), version, keepAlive, head);
            transport.expires_after(kWriteTimeout);
            co_await bhttp::async_write(stream, out, asio::redirect_error(asio::use_awaitable, ec));
            co_return !ec;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        bhttp::response<bhttp::empty_body> out{static_cast<bhttp::status>(response.status), version};
        out.set(bhttp::field::server, "zano-server");
        if (!response.contentType.empty()) out.set(bhttp::field::content_type, response.contentType);
        for (const auto& [name, value] : response.headers) out.set(name, value);
        out.keep_alive(keepAlive);
        out.content_length(static_cast<std::uint64_t>(info.st_size));
        bhttp::response_serializer<bhttp::empty_body> header(out);
        transport.expires_after(kWriteTimeout);
        co_await bhttp::async_write_header(stream, header, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || head) co_return !ec;
        std::vector<char> piece(256 * 1024);
        auto left = static_cast<std::uint64_t>(info.st_size);
        while (left > 0) {
            const auto n = ::read(fd, piece.data(), std::min<std::uint64_t>(piece.size(), left));
            if (n <= 0) co_return false;  // the file shrank: the promised length cannot be kept
            transport.expires_after(kWriteTimeout);
            co_await asio::async_write(stream, asio::buffer(piece.data(), static_cast<std::size_t>(n)),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return false;
            left -= static_cast<std::uint64_t>(n);
        }
        co_return true;
    }

    // Serves an event stream until it closes, the client leaves or it has been idle too long.
    // Runs on the connection's strand, so the waker's cancel never races the wait it interrupts.
    template <class Stream>
    asio::awaitable<void> streamEvents(Stream& stream, const Response& response) {
        auto events = response.stream;
        auto& transport = beast::get_lowest_layer(stream);
        auto& socket = transport.socket();
        transport.expires_never();
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " OK\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        head += "Connection: keep-alive\r\n\r\n";
        beast::error_code ec;
        co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));

        auto executor = co_await asio::this_coro::executor;
        auto timer = std::make_shared<asio::steady_timer>(executor);
        auto gone = std::make_shared<bool>(false);
        // A stream that ends while a write to its slow reader is stuck (it let too much wait) is
        // cut at once rather than at the write deadline. `gone` also tells a late wake-up that the
        // connection has been left.
        events->setWaker([timer, executor, gone, events, &transport] {
            asio::post(executor, [timer, gone, events, &transport] {
                timer->cancel();
                if (!*gone && events->closed()) transport.cancel();
            });
        });
        // A read that only ends when the client closes the connection tells us it has left.
        auto watching = std::make_shared<bool>(true);
        watchForClose(stream, timer, gone, watching);

        auto deadline = std::chrono::steady_clock::now() + kStreamIdleTimeout;
        while (!ec && !*gone) {
            auto batch = events->take();
            if (!batch.data.empty()) {
                // A reader that takes longer than this over one batch is dropped.
                transport.expires_after(options.streamWriteDeadline);
                co_await asio::async_write(stream, asio::buffer(batch.data),
                                           asio::redirect_error(asio::use_awaitable, ec));
                transport.expires_never();
                deadline = std::chrono::steady_clock::now() + kStreamIdleTimeout;
                continue;
            }
            if (batch.closed) break;
            timer->expires_at(deadline);
            beast::error_code waitEc;
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, waitEc));
            if (!waitEc) break;  // idle for too long
        }
        *gone = true;
        events->setWaker(nullptr);
        events->disconnected();
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        // The watcher's read still refers to the stream (a TLS stream's state above all): the
        // stream may only go once that read has ended, which closing the socket brings about.
        while (*watching) {
            timer->expires_at(asio::steady_timer::time_point::max());
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    }

    // Reads until the connection fails or closes, then marks the client gone and wakes the stream.
    // Started here and now rather than as a coroutine of its own, so that the read is under way
    // before the stream sets a write deadline: a deadline set while no read is pending would apply
    // to this read as well, and end a quiet stream that is merely waiting.
    template <class Stream>
    static void watchForClose(Stream& stream, std::shared_ptr<asio::steady_timer> timer,
                              std::shared_ptr<bool> gone, std::shared_ptr<bool> watching) {
        struct Watch : std::enable_shared_from_this<Watch> {
            Stream& stream;
            std::shared_ptr<asio::steady_timer> timer;
            std::shared_ptr<bool> gone;
            std::shared_ptr<bool> watching;
            char sink[256];

            Watch(Stream& s, std::shared_ptr<asio::steady_timer> t, std::shared_ptr<bool> g,
                  std::shared_ptr<bool> w)
                : stream(s), timer(std::move(t)), gone(std::move(g)), watching(std::move(w)) {}

            void read() {
                stream.async_read_some(asio::buffer(sink),
                                       [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                           if (!ec) return self->read();
                                           *self->gone = true;
                                           *self->watching = false;
                                           self->timer->cancel();
                                       });
            }
        };
        std::make_shared<Watch>(stream, std::move(timer), std::move(gone), std::move(watching))->read();
    }

    struct Listener {
        tcp::acceptor acceptor;
        std::shared_ptr<ssl::context> tls;  // null: plain HTTP
    };
    std::vector<std::unique_ptr<Listener>> listeners;

    // Accepts while below the connection cap. At the cap, or out of descriptors, it gives up the
    // connection that has waited longest for a request and waits a moment instead of spinning.
    asio::awaitable<void> acceptLoop(Listener& listener) {
        auto& acceptor = listener.acceptor;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        for (;;) {
            beast::error_code ec;
            if (openConnections >= options.maxConnections) {
                dropLongestWaiting();
                pause.expires_after(std::chrono::milliseconds(10));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
                continue;
            }
            tcp::socket socket = co_await acceptor.async_accept(
                asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted) co_return;
            if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
                dropLongestWaiting();
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (!acceptor.is_open()) co_return;
                continue;
            }
            if (ec) continue;
            socket.set_option(tcp::no_delay(true), ec);
            ++openConnections;
            auto executor = socket.get_executor();
            if (listener.tls)
                asio::co_spawn(executor, tlsSession(std::move(socket), listener.tls), asio::detached);
            else
                asio::co_spawn(executor, plainSession(std::move(socket)), asio::detached);
        }
    }

    void shutdown() {
        beast::error_code ignored;
        for (auto& listener : listeners) listener->acceptor.close(ignored);
        signals.cancel(ignored);
        std::lock_guard lock(socketsMutex);
        for (auto* s : openSockets) s->close(ignored);
        io.stop();
    }
};

HttpServer::HttpServer(ServerOptions options, Handler handler)
    : m_impl(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() = default;

std::vector<unsigned short> HttpServer::listen() {
    auto& impl = *m_impl;
    // Every TLS file is checked before any address is taken.
    std::vector<std::shared_ptr<ssl::context>> contexts;
    for (const auto& endpoint : impl.options.endpoints)
        contexts.push_back(endpoint.tls ? loadTlsContext(*endpoint.tls) : nullptr);
    std::vector<unsigned short> ports;
    for (std::size_t i = 0; i < impl.options.endpoints.size(); ++i) {
        const auto& wanted = impl.options.endpoints[i];
        beast::error_code ec;
        auto address = asio::ip::make_address(wanted.host, ec);
        if (ec) throw std::runtime_error("invalid listen address " + wanted.host);
        tcp::endpoint endpoint(address, wanted.port);
        auto listener = std::make_unique<Impl::Listener>(Impl::Listener{tcp::acceptor(impl.io), contexts[i]});
        auto& acceptor = listener->acceptor;
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint, ec);
        if (ec)
            throw std::runtime_error("cannot listen on " + wanted.host + ":" + std::to_string(wanted.port) +
                                     ": " + ec.message());
        acceptor.listen(asio::socket_base::max_listen_connections);
        ports.push_back(acceptor.local_endpoint().port());
        impl.listeners.push_back(std::move(listener));
    }
    return ports;
}

void HttpServer::run() {
    auto& impl = *m_impl;
    impl.signals.async_wait([&impl](const beast::error_code& ec, int) {
        if (!ec) impl.shutdown();
    });
    for (auto& listener : impl.listeners)
        asio::co_spawn(listener->acceptor.get_executor(), impl.acceptLoop(*listener), asio::detached);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < std::max(1u, impl.options.threads); ++i)
        threads.emplace_back([&impl] { impl.io.run(); });
    impl.io.run();
    for (auto& t : threads) t.join();
    impl.workers.join();
}

void HttpServer::stop() {
    asio::post(m_impl->io, [impl = m_impl.get()] { impl->shutdown(); });
}

}  // namespace zano::http
