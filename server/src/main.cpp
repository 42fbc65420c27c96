// zano-server: the ZANO POS backend speaking the PocketBase v0.22 REST API.

#include "api/app.h"
#include "api/auth_api.h"
#include "api/server_context.h"
#include "http/http_server.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  zano-server serve [--http HOST:PORT] [--dir DATA_DIR] [--threads N]\n"
    "  zano-server admin upsert EMAIL PASSWORD [--dir DATA_DIR]   (PASSWORD \"-\" reads it from standard "
    "input)\n"
    "  zano-server --help | --version\n"
    "\n"
    "Defaults: --http 127.0.0.1:8090, --dir ./zano_data. Port 0 picks a free port.\n";

struct Options {
    std::vector<std::string> positional;
    std::string http = "127.0.0.1:8090";
    std::string dir = "zano_data";
    unsigned threads = 0;
};

bool parseOptions(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        if (arg == "--http") {
            if (!value(out.http)) return false;
        } else if (arg == "--dir") {
            if (!value(out.dir)) return false;
        } else if (arg == "--threads") {
            std::string n;
            if (!value(n)) return false;
            out.threads = static_cast<unsigned>(std::strtoul(n.c_str(), nullptr, 10));
        } else if (arg.rfind("--", 0) == 0) {
            std::cerr << "unknown option " << arg << '\n';
            return false;
        } else {
            out.positional.push_back(arg);
        }
    }
    return true;
}

int passwordHashCost() {
    // Tests may lower the bcrypt cost to keep sign-ups quick; production keeps the default.
    if (const char* cost = std::getenv("ZANO_BCRYPT_COST")) {
        const int value = std::atoi(cost);
        if (value >= 4 && value <= 31) return value;
    }
    return 10;
}

int serve(const Options& options) {
    const auto colon = options.http.rfind(':');
    if (colon == std::string::npos) {
        std::cerr << "--http expects HOST:PORT\n";
        return 2;
    }
    zano::http::ServerOptions http;
    http.host = options.http.substr(0, colon);
    http.port = static_cast<unsigned short>(std::strtoul(options.http.c_str() + colon + 1, nullptr, 10));
    http.threads = options.threads ? options.threads : std::max(4u, 2 * std::thread::hardware_concurrency());

    zano::api::ServerContext context(options.dir);
    zano::api::App app(context, {passwordHashCost()});
    zano::http::HttpServer server(http, [&app](zano::api::Request& r) { return app.handle(r); });
    const auto port = server.listen();
    std::cout << "Server started at http://" << http.host << ':' << port << std::endl;
    server.run();
    std::cout << "Server stopped." << std::endl;
    return 0;
}

int adminUpsert(const Options& options) {
    if (options.positional.size() != 4) {
        std::cerr << kUsage;
        return 2;
    }
    std::string password = options.positional[3];
    if (password == "-" && !std::getline(std::cin, password)) {
        std::cerr << "no password on standard input\n";
        return 2;
    }
    zano::api::ServerContext context(options.dir);
    zano::api::upsertAdmin(context, options.positional[2], password, passwordHashCost());
    std::cout << "Administrator " << options.positional[2] << " saved." << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (first == "--version") {
        std::cout << "zano-server " ZANO_VERSION "\n";
        return 0;
    }
    Options options;
    if (argc < 2 || !parseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        if (!options.positional.empty() && options.positional[0] == "serve") return serve(options);
        if (options.positional.size() >= 2 && options.positional[0] == "admin" &&
            options.positional[1] == "upsert")
            return adminUpsert(options);
    } catch (const std::exception& e) {
        std::cerr << "zano-server: " << e.what() << '\n';
        return 1;
    }
    std::cerr << kUsage;
    return 2;
}
