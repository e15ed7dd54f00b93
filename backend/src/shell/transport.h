#pragma once
// The road of a request between the page and the back end: the scheme's addresses, reading
// a command request, and handing it to the program's command handler or to one of the
// shell's own components ("plugin:" names).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/commands.h"
#include "platform/result.h"
#include "shell/events.h"
#include "shell/updater.h"

namespace shell {

inline constexpr std::string_view kScheme = "veltrane";
// Every page of ours lives under this origin.
inline constexpr std::string_view kOrigin = "veltrane://localhost";
// Command requests are POSTed to this path followed by the percent-encoded name.
inline constexpr std::string_view kCommandPath = "/ipc/";

// The address of a file of ours ("index.html" -> "veltrane://localhost/index.html").
std::string own_uri(std::string_view path);
// True when the URI is one of our own pages (our scheme and host, nothing else).
bool is_own_uri(std::string_view uri);

// The command name of a request path under kCommandPath; absent for any other path or a
// name that is not validly percent-encoded.
std::optional<std::string> command_name(std::string_view path);

// A request body: JSON arguments, an empty body as no arguments, a body past the size or
// nesting limit refused, anything else as bytes.
lib::RequestArgs parse_args(std::string_view body);

// A request that came over the script-message channel as JSON text {"name", "args"} or
// {"name", "body"} (the arguments as JSON text): the name and arguments, or the error text
// to answer with.
struct MessageRequest {
    std::string name;
    lib::RequestArgs args;
};
platform::Result<MessageRequest> read_message(std::string_view text);

// The content security policy of every page we serve: only our own scheme, and for the
// page's own requests (connect-src) also `usage_events_address` when it is an http or https
// address made only of characters a policy takes as they are; otherwise nothing more.
std::string content_security_policy(std::string_view usage_events_address = {});

// The usage-events address the built page names, where the page posts (the build writes
// <meta name="veltrane-usage-events" content="..."> into index.html); empty when it names
// none.
std::string usage_events_address(std::string_view index_html);

// The shell's own components that "plugin:" requests reach.
struct Components {
    EventRegistry* events = nullptr;
    const Updater* updater = nullptr;
    std::function<bool(const std::string&)> open_url;
};

// True for a request to one of the shell's own components (a "plugin:" name).
bool is_shell_request(std::string_view name);

// Handles one request: "plugin:" names go to the components, every other name to the
// program's command handler ("Command {} not found" when it declines).
lib::Reply dispatch(Components& components, const lib::Request& request);

}  // namespace shell
