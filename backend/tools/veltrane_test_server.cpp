// veltrane-test-server: the built page and the real command handler over HTTP on the
// loopback interface, for browser tests and development. Not part of the application.
//
//   veltrane-test-server --home DIR [--dist DIR] [--data DIR] [--port N]
//                        [--applications DIR] [--library DIR] [--volumes DIR]
//
// HOME and the XDG folders point into the fixture home before anything runs, so nothing
// the commands write lands in the real one. Prints "listening http://127.0.0.1:PORT".
//
//   GET  /...                  files of dist/; any other path answers index.html, with a
//                              small script that feeds /events to the bridge's dispatcher
//   POST /ipc/<name>           one command: 200 and the JSON value, or 400 and the error text
//                              as a JSON string (the bridge's own listen/unlisten included)
//   GET  /events               server-sent events: {"event":..,"payload":..} per event
//   POST /test/emit/<event>    sends an event (body: the JSON payload) to every open page
//   GET  /test/listeners       the event names the page listens for, with their ids
//   POST .../analytics         recorded usage-event posts; GET /test/usage-events lists them
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

using lib::Json;

// Page script that hands each server-sent event to the bridge's dispatcher, the way the
// window's shell calls it.
constexpr const char* kEventScript =
    "<script>(function(){var s=new EventSource('/events');s.onmessage=function(m){"
    "var e=JSON.parse(m.data),d=window.__VELTRANE_IPC__;if(d&&d.dispatch)d.dispatch(e.event,e.payload);};})();"
    "</script>";

// Fans events out to every open /events stream.
class EventHub {
public:
    struct Client {
        std::deque<std::string> queue;
    };

    std::shared_ptr<Client> join() {
        auto client = std::make_shared<Client>();
        std::lock_guard lock(mutex_);
        clients_.insert(client);
        changed_.notify_all();
        return client;
    }

    void leave(const std::shared_ptr<Client>& client) {
        std::lock_guard lock(mutex_);
        clients_.erase(client);
    }

    void publish(const std::string& event, const Json& payload) {
        Json message = Json::object();
        message["event"] = event;
        message["payload"] = payload;
        std::string line = platform::dump(message);
        std::lock_guard lock(mutex_);
        for (const auto& client : clients_) client->queue.push_back(line);
        changed_.notify_all();
    }

    // The next message for the client, or empty after the wait (the caller checks its socket).
    std::string next(const std::shared_ptr<Client>& client, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return stopping_ || !client->queue.empty(); });
        if (client->queue.empty()) return {};
        std::string line = std::move(client->queue.front());
        client->queue.pop_front();
        return line;
    }

    std::size_t wait_for_clients(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return stopping_ || !clients_.empty(); });
        return clients_.size();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::shared_ptr<Client>> clients_;
    bool stopping_ = false;
};

class HubApp : public lib::AppHandle {
public:
    explicit HubApp(EventHub& hub) : hub_(hub) {}
    void emit(const std::string& event, const Json& payload) override { hub_.publish(event, payload); }

private:
    EventHub& hub_;
};

struct Options {
    fs::path home;
    fs::path dist = "dist";
    fs::path data;
    int port = 0;
    platform::SystemRoots roots = platform::roots();
};

int usage(const std::string& why) {
    std::cerr << "veltrane-test-server: " << why << "\n"
              << "usage: veltrane-test-server --home DIR [--dist DIR] [--data DIR] [--port N]"
                 " [--applications DIR] [--library DIR] [--volumes DIR]\n";
    return 2;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string content_type(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    };
    auto it = types.find(path.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The regular file under dist that the request path names, or empty; nothing outside dist.
fs::path file_under(const fs::path& dist, const std::string& request_path) {
    fs::path relative = fs::path(request_path).relative_path().lexically_normal();
    if (relative.empty() || *relative.begin() == "..") return {};
    std::error_code ec;
    fs::path candidate = fs::weakly_canonical(dist / relative, ec);
    if (ec) return {};
    auto [end, _] = std::mismatch(dist.begin(), dist.end(), candidate.begin(), candidate.end());
    if (end != dist.end() || !fs::is_regular_file(candidate, ec)) return {};
    return candidate;
}

std::string page_with_events(const fs::path& dist) {
    std::string page = read_file(dist / "index.html");
    auto head = page.find("<head>");
    if (head == std::string::npos) return kEventScript + page;
    page.insert(head + std::strlen("<head>"), kEventScript);
    return page;
}

// Every reply goes out as it is. Given a body, the library brotli-compresses any text reply
// at its slowest quality whenever the client accepts it (seconds for a large scan reply),
// which on the loopback only slows the page and every measurement of it; a reply of known
// length from a content provider is sent untouched.
void answer(httplib::Response& res, int status, std::string body, const std::string& type) {
    res.status = status;
    if (body.empty()) {
        res.set_content(body, type);
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(shared->size(), type,
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(shared->data() + offset, length);
                             });
}

void answer_json(httplib::Response& res, int status, std::string json) {
    answer(res, status, std::move(json), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + flag);
        std::string value = argv[++i];
        if (flag == "--home") opt.home = value;
        else if (flag == "--dist") opt.dist = value;
        else if (flag == "--data") opt.data = value;
        else if (flag == "--port") opt.port = std::atoi(value.c_str());
        else if (flag == "--applications") opt.roots.applications = value;
        else if (flag == "--library") opt.roots.library = value;
        else if (flag == "--volumes") opt.roots.volumes = value;
        else return usage("unknown option " + flag);
    }
    // Without a fixture home the commands would act on the real one: refuse.
    std::error_code ec;
    if (opt.home.empty()) return usage("--home is required");
    if (!fs::is_directory(opt.home, ec)) return usage("--home is not a folder: " + opt.home.string());
    opt.home = fs::canonical(opt.home);
    if (opt.data.empty()) opt.data = opt.home / ".local" / "share";
    fs::create_directories(opt.data, ec);
    opt.dist = fs::weakly_canonical(fs::absolute(opt.dist), ec);
    if (!fs::is_regular_file(opt.dist / "index.html", ec))
        return usage("no index.html in " + opt.dist.string() + " (run npm run build)");

    setenv("HOME", opt.home.c_str(), 1);
    setenv("XDG_DATA_HOME", fs::absolute(opt.data).c_str(), 1);
    setenv("XDG_CONFIG_HOME", (opt.home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (opt.home / ".cache").c_str(), 1);
    platform::ScopedRoots scoped(opt.roots);

    // Signals are taken by one thread that stops the server; the workers never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    EventHub hub;
    HubApp app(hub);
    std::mutex command_mutex;  // one command at a time, in arrival order, as in the window
    std::mutex state_mutex;
    std::map<std::string, std::set<std::int64_t>> listeners;
    Json usage_events = Json::array();

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };

    server.Post(R"(/ipc/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        if (name.find('%') != std::string::npos) name = httplib::detail::decode_url(name, false);
        Json args = Json::object();
        if (!req.body.empty()) {
            try {
                args = Json::parse(req.body);
            } catch (const std::exception& e) {
                answer_json(res, 400, platform::dump(Json(std::string("the arguments are not JSON: ") + e.what())));
                return;
            }
        }
        if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
            bool listen = name == "plugin:event|listen";
            auto event = args.find("event");
            auto id = args.find(listen ? "handler" : "eventId");
            if (event == args.end() || !event->is_string() || id == args.end() || !id->is_number_integer()) {
                answer_json(res, 400, platform::dump(Json("invalid args for " + name)));
                return;
            }
            std::lock_guard lock(state_mutex);
            auto& ids = listeners[event->get<std::string>()];
            if (listen) ids.insert(id->get<std::int64_t>());
            else ids.erase(id->get<std::int64_t>());
            answer_json(res, 200, listen ? platform::dump(Json(id->get<std::int64_t>())) : "null");
            return;
        }
        lib::Request request;
        request.name = name;
        request.args = std::move(args);
        request.app = &app;
        std::lock_guard lock(command_mutex);
        lib::Reply reply = lib::handle_request(request);
        answer_json(res, reply.ok ? 200 : 400, std::move(reply.json));
    });

    server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-cache");
        auto client = hub.join();
        res.set_chunked_content_provider(
            "text/event-stream",
            [&hub, client](std::size_t, httplib::DataSink& sink) {
                // An opening comment so the browser sees the stream start at once.
                static const std::string hello = ": open\n\n";
                if (!sink.write(hello.data(), hello.size())) return false;
                while (!hub.stopping() && sink.is_writable()) {
                    std::string line = hub.next(client, std::chrono::milliseconds(500));
                    if (line.empty()) continue;
                    std::string frame = "data: " + line + "\n\n";
                    if (!sink.write(frame.data(), frame.size())) return false;
                }
                sink.done();
                return true;
            },
            [&hub, client](bool) { hub.leave(client); });
    });

    server.Post(R"(/test/emit/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        Json payload = nullptr;
        if (!req.body.empty()) {
            try {
                payload = Json::parse(req.body);
            } catch (const std::exception& e) {
                answer_json(res, 400, platform::dump(Json(std::string("the payload is not JSON: ") + e.what())));
                return;
            }
        }
        std::size_t clients = hub.wait_for_clients(std::chrono::seconds(5));
        hub.publish(req.matches[1], payload);
        Json answer = Json::object();
        answer["clients"] = clients;
        answer_json(res, 200, platform::dump(answer));
    });

    server.Get("/test/listeners", [&](const httplib::Request&, httplib::Response& res) {
        Json answer = Json::object();
        std::lock_guard lock(state_mutex);
        for (const auto& [event, ids] : listeners) {
            if (!ids.empty()) answer[event] = ids;
        }
        answer_json(res, 200, platform::dump(answer));
    });

    server.Post(R"(/(.*/)?analytics)", [&](const httplib::Request& req, httplib::Response& res) {
        Json record = Json::object();
        record["path"] = req.path;
        record["content_type"] = req.get_header_value("Content-Type");
        try {
            record["body"] = Json::parse(req.body);
        } catch (const std::exception&) {
            record["body"] = req.body;
        }
        std::lock_guard lock(state_mutex);
        usage_events.push_back(std::move(record));
        res.status = 204;
    });

    server.Get("/test/usage-events", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(state_mutex);
        answer_json(res, 200, platform::dump(usage_events));
    });

    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        fs::path file = file_under(opt.dist, req.path);
        if (!file.empty() && file.filename() != "index.html") {
            answer(res, 200, read_file(file), content_type(file));
            return;
        }
        // Like the window's file table: any other path answers the page itself.
        res.set_header("Cache-Control", "no-store");
        answer(res, 200, page_with_events(opt.dist), "text/html; charset=utf-8");
    });

    int port = opt.port;
    if (port == 0) port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
    if (port <= 0) {
        std::cerr << "veltrane-test-server: cannot listen on 127.0.0.1\n";
        return 1;
    }

    std::thread stopper([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        hub.stop();
        server.stop();
        // Idle keep-alive connections hold their workers for seconds; nothing is left to save.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::_Exit(0);
    });
    stopper.detach();

    std::cout << "listening http://127.0.0.1:" << port << std::endl;
    server.listen_after_bind();
    hub.stop();
    return 0;
}
