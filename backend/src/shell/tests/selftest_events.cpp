// VELTRANE_SHELL_SELFTEST=events: where the page may post from the real window. Listens on
// 127.0.0.1 at VELTRANE_SELFTEST_LISTEN (the port of the usage-events address the test
// built the page with: http://127.0.0.1:PORT/events) and on a second port of its own, and
// answers each request as an events endpoint would (CORS preflight, 204). On a fresh home
// the page posts its start's usage events on its own: each request that arrives is reported
// ("listener got METHOD PATH from ORIGIN: BODY"), then "usage events that arrived: N" once
// two have come or 5 s have passed. Then the page posts, as a usage event is posted, to the
// exact address, to another path, to a longer path and to another host name on that port,
// and to the second port; reports for each "probe NAME: page RESULT, listener got it|nothing"
// and then "policy violations: N" (the page's securitypolicyviolation events).
#include <libsoup/soup.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "shell/tests/selftest.h"

namespace shell::selftest {

namespace {

struct Received {
    std::string method, path, body;
};

// An endpoint on 127.0.0.1 that keeps what it got.
struct Listener {
    SoupServer* server = nullptr;
    unsigned port = 0;
    std::vector<Received> got = {};

    bool listen(unsigned wanted) {
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, &Listener::on_request, this, nullptr);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(wanted));
        GError* error = nullptr;
        const bool ok = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
        g_object_unref(address);
        g_object_unref(loopback);
        if (!ok) {
            report(std::string("cannot listen on 127.0.0.1:") + std::to_string(wanted) + ": " + error->message);
            g_error_free(error);
            return false;
        }
        GSList* uris = soup_server_get_uris(server);
        if (uris) port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        return port != 0;
    }

    static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        auto* listener = static_cast<Listener*>(self);
        const std::string method = soup_server_message_get_method(message);
        SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
        const char* origin = soup_message_headers_get_one(in, "Origin");
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        Received r{method, path ? path : "", body && body->data ? std::string(body->data, body->length) : ""};
        report("listener got " + r.method + " " + r.path + " from " + (origin ? origin : "no origin") +
               (r.body.empty() ? "" : ": " + r.body));
        listener->got.push_back(std::move(r));
        SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
        soup_message_headers_append(out, "Access-Control-Allow-Origin", origin ? origin : "*");
        soup_message_headers_append(out, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(out, "Access-Control-Allow-Headers", "Content-Type");
        soup_server_message_set_status(message, 204, nullptr);
    }

    int posts_to(const std::string& path) const {
        int n = 0;
        for (const auto& r : got) n += r.method == "POST" && r.path == path;
        return n;
    }

    bool got_probe(const std::string& name) const {
        const std::string marker = platform::dump(platform::Json{{"probe", name}});
        for (const auto& r : got)
            if (r.method == "POST" && r.body == marker) return true;
        return false;
    }
};

struct EventsTest : ModeSteps {
    using ModeSteps::ModeSteps;

    enum class Step { Page, UsageEvents, Probe, ProbeResults, Done };
    Step step = Step::Page;
    unsigned port = 0;
    Listener events = {}, elsewhere = {};
    std::vector<std::pair<std::string, std::string>> probes = {};

    // Listens before the page has run a line: its start's events find the listener there.
    bool listen() {
        if (!events.listen(port) || !elsewhere.listen(0)) return false;
        const std::string here = "http://127.0.0.1:" + std::to_string(port);
        probes = {
            {"exact", here + "/events/analytics"},
            {"other-path", here + "/events/other"},
            {"longer-path", here + "/events/analytics/more"},
            {"other-host", "http://localhost:" + std::to_string(port) + "/events/analytics"},
            {"other-port", "http://127.0.0.1:" + std::to_string(elsewhere.port) + "/events/analytics"},
        };
        return true;
    }

    bool next() override {
        switch (step) {
            case Step::Page:
                if (app.commands_seen_total() == 0) return true;
                give(5);
                step = Step::UsageEvents;
                return true;
            case Step::UsageEvents:
                if (events.posts_to("/events/analytics") < 2 && !late()) return true;
                report("usage events that arrived: " + std::to_string(events.posts_to("/events/analytics")));
                step = Step::Probe;
                return true;
            case Step::Probe: {
                platform::Json list = platform::Json::array();
                for (const auto& [name, url] : probes) list.push_back({name, url});
                evaluate(
                    "(function(){var out=window.__probes={},seen=window.__violations=[];"
                    "document.addEventListener('securitypolicyviolation',function(e){"
                    "seen.push(e.violatedDirective+' '+e.blockedURI);});" +
                        platform::dump(list) +
                        ".forEach(function(p){out[p[0]]='pending';fetch(p[1],{method:'POST',"
                        "headers:{'Content-Type':'application/json'},body:JSON.stringify({probe:p[0]})})"
                        ".then(function(r){out[p[0]]='answered '+r.status;},function(){out[p[0]]='failed';});});"
                        "return 'sent';})()",
                    [this](const std::string&) {
                        give(10);
                        step = Step::ProbeResults;
                    });
                return true;
            }
            case Step::ProbeResults:
                evaluate(
                    "(function(){var o=window.__probes||{};for(var k in o)if(o[k]==='pending')return '';"
                    "return JSON.stringify({probes:o,violations:window.__violations});})()",
                    [this](const std::string& text) {
                        if (text.empty() && !late()) return wait(0.1);
                        const auto seen = platform::Json::parse(text.empty() ? "{}" : text);
                        for (const auto& [name, url] : probes) {
                            const auto result = seen.contains("probes") && seen["probes"].contains(name)
                                                    ? seen["probes"][name].get<std::string>()
                                                    : std::string("pending");
                            report("probe " + name + ": page " + result + ", listener " +
                                   (events.got_probe(name) || elsewhere.got_probe(name) ? "got it" : "nothing"));
                        }
                        const auto violations = seen.value("violations", platform::Json::array());
                        report("policy violations: " + std::to_string(violations.size()) + " " +
                               platform::dump(violations));
                        step = Step::Done;
                    });
                return true;
            case Step::Done: return finish();
        }
        return false;
    }
};

}  // namespace

void start_events_test(App& app) {
    auto* test = new EventsTest(app);
    if (const char* port = std::getenv("VELTRANE_SELFTEST_LISTEN")) test->port = std::atoi(port);
    if (!test->listen()) test->step = EventsTest::Step::Done;
    testing::tick_every_20ms(test);
}

}  // namespace shell::selftest
