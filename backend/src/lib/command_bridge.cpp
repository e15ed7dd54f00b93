/*
 * Carries a request from its raw body to a JSON reply. request_args parses the body,
 * handle_command looks up the name, read_args turns the declared keys into typed values, and the
 * command's body runs on them. A refusal at any step becomes an error reply before the body runs,
 * so a body only gets values of the declared kinds. The values keep the order of the command's
 * argument list, because bodies find them by position.
 */
#include <fmt/format.h>

#include <limits>

#include "lib/commands.h"

namespace lib {

namespace {

// The wording ends up after "expected" in refusal messages.
const char* kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text: return "a string";
        case ArgKind::U32: return "u32";
        case ArgKind::U64: return "u64";
        case ArgKind::I64: return "i64";
        case ArgKind::Double: return "f64";
        case ArgKind::OptDouble: return "option";
        case ArgKind::App: return "app";
        case ArgKind::Writer: return "writer";
    }
    return "";
}

// Describes a JSON value the way a JSON reader names what it found.
std::string found(const Json& v) {
    // The JSON library stores signed and unsigned integers as separate types, so each is read back
    // in its own width. Strings go through dump, which quotes and escapes them.
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::string: return fmt::format("string {}", platform::dump(v));
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", platform::dump(v));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// For a value of the wrong JSON type: 1.5 for a U32 gives "invalid type: floating point `1.5`,
// expected u32".
std::string invalid_type(const Json& v, ArgKind kind) {
    return fmt::format("invalid type: {}, expected {}", found(v), kind_name(kind));
}

// For an integer that is out of range: -1 for a U32 gives "invalid value: integer `-1`, expected
// u32".
std::string invalid_value(const Json& v, ArgKind kind) {
    return fmt::format("invalid value: {}, expected {}", found(v), kind_name(kind));
}

// is_number_integer also holds for unsigned storage, so that is ruled out before the signed read;
// otherwise 18446744073709551615 would read as -1.
bool is_negative(const Json& v) {
    return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
}

// Reads one value of the kind; the cause of the refusal otherwise.
platform::Result<ArgValue> read_value(const Json& v, ArgKind kind) {
    using platform::Failure;
    switch (kind) {
        case ArgKind::Text:
            if (v.is_string()) return ArgValue(v.get<std::string>());
            return Failure{invalid_type(v, kind)};
        case ArgKind::U32:
        case ArgKind::U64: {
            const std::uint64_t max = kind == ArgKind::U32 ? std::numeric_limits<std::uint32_t>::max()
                                                           : std::numeric_limits<std::uint64_t>::max();
            // A number written as 3.0 is stored as floating point and refused, even though it is
            // whole.
            if (!v.is_number_integer()) return Failure{invalid_type(v, kind)};
            // Has to come before the unsigned read, which would turn -1 into 18446744073709551615
            // and let it pass as a U64.
            if (is_negative(v)) return Failure{invalid_value(v, kind)};
            auto n = v.get<std::uint64_t>();
            // Can only be true for U32, for example 4294967296; both kinds are then kept as 64-bit
            // values.
            if (n > max) return Failure{invalid_value(v, kind)};
            return ArgValue(n);
        }
        case ArgKind::I64:
            if (!v.is_number_integer()) return Failure{invalid_type(v, kind)};
            // Only unsigned storage can exceed the signed range: 9223372036854775808 is refused,
            // while negative numbers always fit.
            if (v.is_number_unsigned() &&
                v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Failure{invalid_value(v, kind)};
            return ArgValue(v.get<std::int64_t>());
        case ArgKind::Double:
            // Integers are accepted too, so 5 becomes 5.0.
            if (v.is_number()) return ArgValue(v.get<double>());
            return Failure{invalid_type(v, kind)};
        case ArgKind::OptDouble:
            if (v.is_null()) return ArgValue(std::optional<double>());
            if (v.is_number()) return ArgValue(std::optional<double>(v.get<double>()));
            return Failure{invalid_type(v, kind)};
        // These two come from the request, not from JSON, and read_args fills them in before it
        // would get here.
        case ArgKind::App:
        case ArgKind::Writer: break;
    }
    return Failure{invalid_type(v, kind)};
}

}  // namespace

Reply Reply::success(const Json& value) { return Reply{true, platform::dump(value)}; }
// The text is encoded as a JSON string, so an error reply is valid JSON just like a success.
Reply Reply::error(const std::string& text) { return Reply{false, platform::dump(Json(text))}; }

Reply Reply::not_found(std::string_view name) { return error(fmt::format("Command {} not found", name)); }

// An empty body counts as an object without keys. Malformed text is kept as raw bytes, which only
// matters once a command wants a key from it; any other refusal by the parser stops every command.
RequestArgs request_args(std::string_view body) {
    if (body.empty()) return Json::object();
    auto parsed = platform::parse_bounded(body);
    if (auto* json = std::get_if<Json>(&parsed)) return std::move(*json);
    auto& refusal = std::get<platform::JsonRefusal>(parsed);
    if (refusal.malformed) return BytesPayload{std::string(body)};
    return RefusedArgs{std::move(refusal.text)};
}

platform::Result<ArgValues> read_args(const Command& command, const Request& request) {
    if (auto* refused = std::get_if<RefusedArgs>(&request.args)) return platform::Failure{refused->text};
    ArgValues values;
    const std::string& cmd = request.name;
    for (const auto& arg : command.args) {
        // Takes its place in the list without looking at the JSON, so an entry sent under this key
        // is ignored.
        if (arg.kind == ArgKind::App) {
            values.emplace_back(request.app);
            continue;
        }
        if (arg.kind == ArgKind::Writer) {
            values.emplace_back(request.writer);
            continue;
        }
        auto refuse = [&](const std::string& cause) {
            return platform::Failure{fmt::format("invalid args `{}` for command `{}`: {}", arg.key, cmd, cause)};
        };
        if (std::holds_alternative<BytesPayload>(request.args)) {
            return refuse(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                      cmd, arg.key));
        }
        const Json& obj = std::get<Json>(request.args);
        const Json* value = nullptr;
        // Any other JSON, such as an array, is treated as having no keys, so a required one is
        // reported missing.
        if (obj.is_object()) {
            auto it = obj.find(arg.key);
            if (it != obj.end()) value = &*it;
        }
        if (!value) {
            // A missing optional number reads the same as an explicit null.
            if (arg.kind == ArgKind::OptDouble) {
                values.emplace_back(std::optional<double>());
                continue;
            }
            return refuse(fmt::format("command {} missing required key {}", cmd, arg.key));
        }
        auto read = read_value(*value, arg.kind);
        if (!read.ok()) return refuse(read.error());
        values.push_back(std::move(read).value());
    }
    return values;
}

std::optional<Reply> handle_command(const Request& request) {
    // Checked before the lookup, so refused arguments are reported even when the name is unknown.
    if (auto* refused = std::get_if<RefusedArgs>(&request.args)) return Reply::error(refused->text);
    const Command* command = match_command(request.name);
    if (!command || !command->body) return std::nullopt;  // not built yet: answers as an unknown name
    auto args = read_args(*command, request);
    if (!args.ok()) return Reply::error(args.error());
    return command->body(args.value());
}

// An empty result from handle_command means there was no command to run, not that one failed.
Reply handle_request(const Request& request) {
    if (auto reply = handle_command(request)) return std::move(*reply);
    return Reply::not_found(request.name);
}

// Compares whole names against a list separate from the command table, so a new command that
// writes must be added here as well; a name not listed answers false.
bool changes_files(std::string_view name) {
    static constexpr std::string_view kWriters[] = {
        "init_vault",
        "vault_move",
        "vault_purge",
        "vault_purge_all",
        "vault_restore",
        "vault_delete_permanently",
        "archive_project",
        "record_health_snapshot",
        "record_storage_snapshot",
        "record_clean_action",
    };
    for (std::string_view writer : kWriters)
        if (name == writer) return true;
    return false;
}

}  // namespace lib
