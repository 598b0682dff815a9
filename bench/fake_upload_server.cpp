// Stand-in for the service in the upload benchmarks. Every POST to the
// source-map upload path is answered with {"code":200} after --delay-ms
// milliseconds; a symbol bundle upload is read as a stream and answered with
// status SUCCESS. GET /stats reports the requests served, the most requests
// that were in flight at once and the bytes received (of a bundle: its file
// part).
//
//   fake_upload_server [--port N] [--delay-ms D]
// prints "listening on <port>" once it accepts connections.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<long> g_requests{0};
std::atomic<long> g_inFlight{0};
std::atomic<long> g_maxInFlight{0};
std::atomic<long long> g_bytes{0};
httplib::Server* g_server = nullptr;

void onSignal(int) {
    if (g_server) g_server->stop();
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    int delayMs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--port")
            port = std::atoi(argv[i + 1]);
        else if (flag == "--delay-ms")
            delayMs = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
            return 2;
        }
    }

    httplib::Server server;
    // Enough handler threads that the server never limits the client's concurrency.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_payload_max_length(1ull << 32);
    // Without this, small answers wait for the client's delayed acknowledgement
    // (tens of milliseconds per request), which would swamp the measured delay.
    server.set_tcp_nodelay(true);
    server.Post("/source-map-api/release/cli/upload", [delayMs](const httplib::Request& req, httplib::Response& res) {
        const long now = ++g_inFlight;
        long seen = g_maxInFlight.load();
        while (now > seen && !g_maxInFlight.compare_exchange_weak(seen, now)) {
        }
        g_bytes += static_cast<long long>(req.body.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ++g_requests;
        --g_inFlight;
        res.set_content(R"({"code":200})", "application/json");
    });
    // The symbol bundle upload: the form is read as it arrives (never held
    // whole), counting the bytes of the "file" part and checking that the two
    // version fields came along.
    server.Post(R"(/app-api/symbol/appkey/[^/]+)",
                [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                    std::string field;
                    long long fileBytes = 0;
                    int versions = 0;
                    const bool ok = reader(
                        [&](const httplib::MultipartFormData& part) {
                            field = part.name;
                            if (field == "buildVersion" || field == "shortVersion") ++versions;
                            return true;
                        },
                        [&](const char* data, size_t len) {
                            (void)data;
                            if (field == "file") fileBytes += static_cast<long long>(len);
                            return true;
                        });
                    ++g_requests;
                    g_bytes += fileBytes;
                    if (!ok || versions != 2) {
                        res.set_content(R"({"status":"FAIL","message":"incomplete form"})", "application/json");
                        return;
                    }
                    res.set_content(R"({"status":"SUCCESS","message":"stored"})", "application/json");
                });
    server.Get("/stats", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"requests\":" + std::to_string(g_requests.load()) + ",\"maxConcurrent\":" +
                            std::to_string(g_maxInFlight.load()) + ",\"bytes\":" + std::to_string(g_bytes.load()) + "}",
                        "application/json");
    });
    server.Post("/reset", [](const httplib::Request&, httplib::Response& res) {
        g_requests = 0;
        g_maxInFlight = 0;
        g_bytes = 0;
        res.set_content("{}", "application/json");
    });

    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port < 0) {
        std::fprintf(stderr, "cannot bind\n");
        return 1;
    }
    g_server = &server;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::printf("listening on %d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
