#pragma once
// The command bridge: the table of the 35 commands, argument reading and the reply form.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/json.h"

namespace lib {

// What the shell supplies as the requesting window's application: events go through it.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual void emit(const std::string& event, const Json& payload) = 0;
};

enum class ArgKind { Text, U32, U64, I64, Double, OptDouble, App };

struct ArgSpec {
    const char* key;
    ArgKind kind;
};

// A raw byte payload in place of a JSON arguments value.
struct BytesPayload {
    std::string bytes;
};

// Arguments refused before they were read (past the size or nesting limit); the text is
// the error reply, whatever the name.
struct RefusedArgs {
    std::string text;
};

using RequestArgs = std::variant<Json, BytesPayload, RefusedArgs>;

// The arguments of a request body: JSON within the limits of parse_bounded, an empty body
// as no arguments, text past a limit refused, anything else as a byte payload.
RequestArgs request_args(std::string_view body);

struct Request {
    std::string name;
    RequestArgs args = Json::object();
    AppHandle* app = nullptr;
};

struct Reply {
    bool ok = true;
    std::string json;  // success: the value; error: the text as a JSON string

    static Reply success(const Json& value);
    static Reply error(const std::string& text);
};

// The argument values in reading order; each is the alternative its kind names.
struct Args {
    std::vector<std::variant<std::monostate, std::string, std::uint64_t, std::int64_t, double,
                             std::optional<double>>>
        values;
    AppHandle* app = nullptr;

    const std::string& text(std::size_t i) const { return std::get<std::string>(values.at(i)); }
    std::uint64_t u64(std::size_t i) const { return std::get<std::uint64_t>(values.at(i)); }
    std::uint32_t u32(std::size_t i) const { return static_cast<std::uint32_t>(u64(i)); }
    std::int64_t i64(std::size_t i) const { return std::get<std::int64_t>(values.at(i)); }
    double number(std::size_t i) const { return std::get<double>(values.at(i)); }
    std::optional<double> opt_number(std::size_t i) const {
        return std::get<std::optional<double>>(values.at(i));
    }
};

using Body = std::function<Reply(const Args&)>;

struct CommandSpec {
    const char* name;
    std::vector<ArgSpec> args;
};

// The 35 commands in the order of the bridge's table.
const std::vector<CommandSpec>& command_table();

// Matches the name (length 10 to 28, exact bytes); the spec, or absent for a non-command.
const CommandSpec* match_command(std::string_view name);

// Reads the arguments of a request in the table's order; the refusal text at the first
// argument that is missing or of the wrong kind.
std::variant<Args, std::string> read_args(const CommandSpec& spec, const Request& request);

// Handles one request. Absent when the name is not a command (the caller then answers
// "Command {} not found"); otherwise the one reply.
std::optional<Reply> handle_command(const Request& request);

// The full reply, including the not-found text.
Reply handle_request(const Request& request);

// Bodies, looked up by name in the module group that owns them. Absent while a group has
// not wired the command yet: the name then answers as not found.
std::optional<Body> scan_body(std::string_view name);
std::optional<Body> drilldown_body(std::string_view name);
std::optional<Body> vault_body(std::string_view name);
std::optional<Body> file_finder_body(std::string_view name);
std::optional<Body> app_finder_body(std::string_view name);
std::optional<Body> health_body(std::string_view name);
std::optional<Body> live_body(std::string_view name);

// Wraps a routine that returns a value or an error text.
template <class T>
Reply reply_from(const std::variant<T, std::string>& result) {
    if (auto* v = std::get_if<T>(&result)) return Reply::success(Json(*v));
    return Reply::error(std::get<std::string>(result));
}
// For routines that return nothing or an error text: null on success.
Reply reply_from(const std::optional<std::string>& error);

}  // namespace lib
