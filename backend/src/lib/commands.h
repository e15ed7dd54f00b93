#pragma once
// The command bridge: the table of the 35 commands, one row each, that binds a command's
// name and argument keys to the routine that answers it; argument reading and the replies.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace lib {

using platform::Json;

// What the shell supplies as the requesting window's application: events go through it.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual void emit(const std::string& event, const Json& payload) = 0;
};

// Where a long reply may be written in pieces as it is made instead of being held whole:
// the command-line tool prints it as it comes. The pieces together are the reply's text.
class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;
    virtual void write(std::string_view piece) = 0;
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
    ReplyWriter* writer = nullptr;  // null: every reply is returned whole
};

struct Reply {
    bool ok = true;
    std::string json;  // success: the value; error: the text as a JSON string
    bool written = false;  // success whose value went to the request's writer instead

    static Reply success(const Json& value);
    static Reply error(const std::string& text);
    static Reply written_out() { return Reply{true, {}, true}; }
    // "Command {} not found", with the name as sent.
    static Reply not_found(std::string_view name);
};

// How an argument is read; each kind is named after the parameter type it fills.
enum class ArgKind { Text, U32, U64, I64, Double, OptDouble, App, Writer };

struct ArgKey {
    const char* key;
    ArgKind kind;
};

// One argument as read: the alternative its kind names (U32 and U64 both as uint64_t).
using ArgValue =
    std::variant<std::string, std::uint64_t, std::int64_t, double, std::optional<double>, AppHandle*, ReplyWriter*>;
using ArgValues = std::vector<ArgValue>;

struct Command {
    const char* name;
    std::vector<ArgKey> args;
    // Runs with the values read in the order of `args`; empty while the module that answers
    // the command is not built, and the command then answers as not found.
    std::function<Reply(const ArgValues&)> body;
};

// The 35 commands in the order of the bridge's table.
const std::vector<Command>& command_table();

// Matches the name (length 10 to 28, exact bytes); the command, or null for a non-command.
const Command* match_command(std::string_view name);

// Reads the arguments of a request in the row's order; the refusal text at the first
// argument that is missing or of the wrong kind.
platform::Result<ArgValues> read_args(const Command& command, const Request& request);

// Handles one request. Absent when the name is not a command (the caller then answers
// "Command {} not found"); otherwise the one reply.
std::optional<Reply> handle_command(const Request& request);

// The full reply, including the not-found text.
Reply handle_request(const Request& request);

// True for the commands that change files or stored records (the vault, the archive, the
// health and storage histories): once started, such a command is carried to its end even
// when the program is quitting, so nothing is left half done.
bool changes_files(std::string_view name);

// ---- Building a row: command(name, {keys...}, routine) ----
// The parameter types of the routine decide how each key is read: const std::string&
// (text), std::uint32_t, std::uint64_t, std::int64_t, double, std::optional<double> and
// AppHandle* (the requesting window's application, key "app", never refused) and
// ReplyWriter* (the request's writer or null, key "writer", never refused). The routine
// answers with a value, or with platform::Result<T> / platform::Result<void> when it can
// fail, or, where it writes the JSON text itself, with a Reply.

namespace row {

template <class T>
constexpr ArgKind kind_of() {
    if constexpr (std::is_same_v<T, std::string>) return ArgKind::Text;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return ArgKind::U32;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return ArgKind::U64;
    else if constexpr (std::is_same_v<T, std::int64_t>) return ArgKind::I64;
    else if constexpr (std::is_same_v<T, double>) return ArgKind::Double;
    else if constexpr (std::is_same_v<T, std::optional<double>>) return ArgKind::OptDouble;
    else if constexpr (std::is_same_v<T, AppHandle*>) return ArgKind::App;
    else if constexpr (std::is_same_v<T, ReplyWriter*>) return ArgKind::Writer;
    else static_assert(sizeof(T) == 0, "a command argument of a type the bridge cannot read");
}

// The parameter types of a function, a function pointer or a lambda.
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R(P...)> {
    using Params = std::tuple<std::remove_cvref_t<P>...>;
};
template <class R, class... P>
struct Signature<R (*)(P...)> : Signature<R(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R(P...)> {};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<platform::Result<T>> : std::true_type {};

template <class R>
Reply reply_of(R&& result) {
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<T, Reply>) {
        return std::forward<R>(result);  // a body that writes its reply itself
    } else if constexpr (std::is_same_v<T, platform::Result<void>>) {
        return result.ok() ? Reply::success(nullptr) : Reply::error(result.error());
    } else if constexpr (IsResult<T>::value) {
        return result.ok() ? Reply::success(Json(result.value())) : Reply::error(result.error());
    } else {
        return Reply::success(Json(std::forward<R>(result)));
    }
}

template <class T>
decltype(auto) value_as(const ArgValue& v) {
    if constexpr (std::is_same_v<T, std::uint32_t>) return static_cast<std::uint32_t>(std::get<std::uint64_t>(v));
    else return std::get<T>(v);
}

template <class Params, std::size_t... I>
std::vector<ArgKey> arg_keys(const char* const* keys, std::index_sequence<I...>) {
    return {ArgKey{keys[I], kind_of<std::tuple_element_t<I, Params>>()}...};
}

template <class Params, class F, std::size_t... I>
Reply call(const F& body, const ArgValues& v, std::index_sequence<I...>) {
    return reply_of(body(value_as<std::tuple_element_t<I, Params>>(v[I])...));
}

template <class Sig, class F>
Command make(const char* name, const char* const* keys, std::optional<F> body) {
    using Params = typename Signature<Sig>::Params;
    using Index = std::make_index_sequence<std::tuple_size_v<Params>>;
    Command c{name, arg_keys<Params>(keys, Index{}), nullptr};
    if (body) c.body = [f = *body](const ArgValues& v) { return call<Params>(f, v, Index{}); };
    return c;
}

template <class Sig, std::size_t N>
constexpr void check_keys() {
    static_assert(std::tuple_size_v<typename Signature<Sig>::Params> == N, "one key per parameter of the routine");
}

}  // namespace row

// A command with arguments: one key per parameter of the routine, in its order.
template <std::size_t N, class F>
Command command(const char* name, const char* const (&keys)[N], F routine) {
    row::check_keys<F, N>();
    return row::make<F>(name, keys, std::optional<F>(std::move(routine)));
}

// A command without arguments.
template <class F>
Command command(const char* name, F routine) {
    row::check_keys<F, 0>();
    return row::make<F>(name, nullptr, std::optional<F>(std::move(routine)));
}

}  // namespace lib
