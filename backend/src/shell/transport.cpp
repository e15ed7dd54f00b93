/*
 * Turns what the page sends into replies, and builds the addresses and the content policy of its
 * pages. A request comes in either as a path and a body (command_name, parse_args) or as one JSON
 * message (read_message); both give a name and arguments. dispatch then routes by name: "plugin:"
 * names go to the event, opener or updater branch, the rest to lib::handle_request. Bad arguments
 * become error replies. Separately, usage_events_address takes an address out of the index page,
 * in the form content_security_policy accepts as its extra connect source.
 */
#include "shell/transport.h"

#include <fmt/format.h>

#include "platform/text.h"
#include "shell/opener.h"

namespace shell {

// Adds the slash only when it is missing, so "index.html" and "/index.html" give the same address
// and an empty path gives the origin with a final slash.
std::string own_uri(std::string_view path) {
    std::string uri(kOrigin);
    if (path.empty() || path.front() != '/') uri += '/';
    uri += path;
    return uri;
}

bool is_own_uri(std::string_view uri) {
    return uri == kOrigin ||
           (uri.size() > kOrigin.size() && uri.substr(0, kOrigin.size()) == kOrigin && uri[kOrigin.size()] == '/');
}

namespace {

lib::Reply refuse_args(const std::string& name, const char* expected) {
    return lib::Reply::error(fmt::format("invalid args for command {}: expected {}", name, expected));
}

// Null when the arguments are not a JSON object or lack the key. A key holding JSON null still
// gives a pointer, so callers check the type too. The pointer leads into `request.args` and must
// not outlive the request.
const platform::Json* object_arg(const lib::Request& request, const char* key) {
    auto* json = std::get_if<platform::Json>(&request.args);
    if (!json || !json->is_object()) return nullptr;
    auto it = json->find(key);
    return it == json->end() ? nullptr : &*it;
}

// Treats every command other than "listen" as unlisten, so dispatch must let only those two
// through. The reply to listen is the handler number itself.
lib::Reply event_command(EventRegistry& events, const lib::Request& request, std::string_view command) {
    const platform::Json* event = object_arg(request, "event");
    if (!event || !event->is_string()) return refuse_args(request.name, "a string `event`");
    if (command == "listen") {
        const platform::Json* handler = object_arg(request, "handler");
        if (!handler || !handler->is_number_integer()) return refuse_args(request.name, "an integer `handler`");
        events.listen(event->get<std::string>(), handler->get<std::int64_t>());
        return lib::Reply::success(*handler);
    }
    const platform::Json* id = object_arg(request, "eventId");
    if (!id || !id->is_number_integer()) return refuse_args(request.name, "an integer `eventId`");
    events.unlisten(event->get<std::string>(), id->get<std::int64_t>());
    return lib::Reply::success(nullptr);
}

lib::Reply opener_command(Components& components, const lib::Request& request, std::string_view command) {
    if (command != "open_url") return lib::Reply::error(fmt::format("{} not allowed", request.name));
    const platform::Json* url = object_arg(request, "url");
    if (!url || !url->is_string()) return refuse_args(request.name, "a string `url`");
    const std::string text = url->get<std::string>();
    if (!is_openable_url(text)) return lib::Reply::error(fmt::format("Not allowed to open url {}", text));
    // An empty `open_url` function is tested first, as calling it would throw; it gives the same
    // reply as a failed opening.
    if (!components.open_url || !components.open_url(text))
        return lib::Reply::error(fmt::format("Failed to open url {}", text));
    return lib::Reply::success(nullptr);
}

}  // namespace

std::optional<std::string> command_name(std::string_view path) {
    // "<=" also turns away the bare "/ipc/", which has no name after it.
    // "/ipc/plugin%3Aevent%7Clisten" gives "plugin:event|listen".
    if (path.size() <= kCommandPath.size() || path.substr(0, kCommandPath.size()) != kCommandPath) return std::nullopt;
    auto name = platform::percent_decode(path.substr(kCommandPath.size()));
    if (!name || name->empty()) return std::nullopt;
    return name;
}

lib::RequestArgs parse_args(std::string_view body) { return lib::request_args(body); }

platform::Result<MessageRequest> read_message(std::string_view text) {
    // One level and a little text more than a body: the envelope around the arguments.
    auto parsed = platform::parse_bounded(text, 1, 4096);
    if (auto* refusal = std::get_if<platform::JsonRefusal>(&parsed)) {
        // Only a refusal for passing a limit keeps its own text. Malformed JSON is replaced by a
        // null value, which then fails the object test below and gets the error about the missing
        // name.
        if (!refusal->malformed) return platform::Failure{refusal->text};
        parsed = platform::Json();
    }
    platform::Json& message = std::get<platform::Json>(parsed);
    if (!message.is_object() || !message.contains("name") || !message["name"].is_string())
        return platform::Failure{"a command request needs a name"};
    MessageRequest request{message["name"].get<std::string>(), platform::Json::object()};
    // Arguments the page could not hand over as a value (an integer past 2^53) come as the
    // JSON text a POST would carry, and are read the same way.
    if (auto it = message.find("body"); it != message.end() && it->is_string()) {
        request.args = lib::request_args(it->get<std::string>());
        return request;
    }
    // Reached only without a string `body`, so `body` wins when both are present. A string in
    // `args` is taken as raw bytes, any other value as JSON; with neither key the arguments stay
    // an empty object.
    if (auto it = message.find("args"); it != message.end()) {
        if (it->is_string()) request.args = lib::BytesPayload{it->get<std::string>()};
        else request.args = std::move(*it);
    }
    return request;
}

namespace {

// An http or https address that a policy takes as one source: nothing that would end it (a
// blank, ";" or ",") or make it something else (a quote).
bool policy_address(std::string_view address) {
    std::string_view rest;
    // `rest` is filled only when a scheme matches, in lower case, so another scheme and a scheme
    // with nothing after it both end at the empty test below.
    for (std::string_view scheme : {"http://", "https://"})
        if (address.substr(0, scheme.size()) == scheme) rest = address.substr(scheme.size());
    if (rest.empty()) return false;
    // "?" and "#" are not in the list, nor are bytes outside ASCII, so an address with a query or
    // a fragment is refused whole, not shortened.
    constexpr std::string_view kMarks = "-._~%!$&()*+=:@/[]";
    for (char c : rest) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && kMarks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// An address that is refused, or empty, is no error: connect-src then names only the own scheme.
std::string content_security_policy(std::string_view usage_events_address) {
    std::string connect = "veltrane:";
    if (policy_address(usage_events_address)) connect += fmt::format(" {}", usage_events_address);
    return fmt::format(
        "default-src veltrane:; script-src veltrane:; style-src veltrane: 'unsafe-inline'; "
        "img-src veltrane: data:; font-src veltrane:; connect-src {}; media-src veltrane:; "
        "object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'",
        connect);
}

// Looks for the exact text of the tag, without parsing HTML: another attribute order, quote style
// or spacing is not found, and entities in the value stay as written. A value without its closing
// quote counts as none.
std::string usage_events_address(std::string_view index_html) {
    constexpr std::string_view kMeta = R"(<meta name="veltrane-usage-events" content=")";
    const auto at = index_html.find(kMeta);
    if (at == std::string_view::npos) return "";
    const auto start = at + kMeta.size();
    const auto end = index_html.find('"', start);
    if (end == std::string_view::npos) return "";
    return std::string(index_html.substr(start, end - start));
}

namespace {
constexpr std::string_view kPlugin = "plugin:";
}

bool is_shell_request(std::string_view name) { return name.substr(0, kPlugin.size()) == kPlugin; }

lib::Reply dispatch(Components& components, const lib::Request& request) {
    // Answered before the name is looked at, so no component or command handler receives refused
    // arguments.
    if (auto* refused = std::get_if<lib::RefusedArgs>(&request.args)) return lib::Reply::error(refused->text);
    const std::string& name = request.name;
    if (!is_shell_request(name)) return lib::handle_request(request);

    // In "plugin:event|listen" the bar is at 12 and the prefix is 7 long, so the plugin is the 5
    // characters "event" and the command "listen". The prefix holds no bar, so the subtraction
    // cannot go below zero. Without a bar both stay empty and the request ends as not found.
    const auto bar = name.find('|');
    const std::string plugin = bar == std::string::npos ? "" : name.substr(kPlugin.size(), bar - kPlugin.size());
    const std::string command = bar == std::string::npos ? "" : name.substr(bar + 1);
    if (plugin == "event" && (command == "listen" || command == "unlisten") && components.events)
        return event_command(*components.events, request, command);
    // Needs no test of its component here, unlike the event and updater branches, because
    // opener_command deals with an empty function itself.
    if (plugin == "opener") return opener_command(components, request, command);
    if (plugin == "updater" && components.updater) return components.updater->handle(command);
    return lib::Reply::not_found(name);
}

}  // namespace shell
