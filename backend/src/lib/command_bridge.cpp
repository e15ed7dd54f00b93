#include <fmt/format.h>

#include <limits>

#include "lib/commands.h"

namespace lib {

namespace {

const char* kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text: return "a string";
        case ArgKind::U32: return "u32";
        case ArgKind::U64: return "u64";
        case ArgKind::I64: return "i64";
        case ArgKind::Double: return "f64";
        case ArgKind::OptDouble: return "option";
        case ArgKind::App: return "app";
    }
    return "";
}

// Describes a JSON value the way a JSON reader names what it found.
std::string found(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::string: return fmt::format("string {}", dump(v));
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", dump(v));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const Json& v, ArgKind kind) {
    return fmt::format("invalid type: {}, expected {}", found(v), kind_name(kind));
}

std::string invalid_value(const Json& v, ArgKind kind) {
    return fmt::format("invalid value: {}, expected {}", found(v), kind_name(kind));
}

using Value = std::variant<std::monostate, std::string, std::uint64_t, std::int64_t, double, std::optional<double>>;

bool is_negative(const Json& v) { return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0; }

// Reads one value of the kind; the cause of the refusal otherwise.
std::variant<Value, std::string> read_value(const Json& v, ArgKind kind) {
    switch (kind) {
        case ArgKind::Text:
            if (v.is_string()) return Value(v.get<std::string>());
            return invalid_type(v, kind);
        case ArgKind::U32:
        case ArgKind::U64: {
            const std::uint64_t max = kind == ArgKind::U32 ? std::numeric_limits<std::uint32_t>::max()
                                                           : std::numeric_limits<std::uint64_t>::max();
            if (!v.is_number_integer()) return invalid_type(v, kind);
            if (is_negative(v)) return invalid_value(v, kind);
            auto n = v.get<std::uint64_t>();
            if (n > max) return invalid_value(v, kind);
            return Value(n);
        }
        case ArgKind::I64:
            if (!v.is_number_integer()) return invalid_type(v, kind);
            if (v.is_number_unsigned() &&
                v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return invalid_value(v, kind);
            return Value(v.get<std::int64_t>());
        case ArgKind::Double:
            if (v.is_number()) return Value(v.get<double>());
            return invalid_type(v, kind);
        case ArgKind::OptDouble:
            if (v.is_null()) return Value(std::optional<double>());
            if (v.is_number()) return Value(std::optional<double>(v.get<double>()));
            return invalid_type(v, kind);
        case ArgKind::App: return Value();
    }
    return Value();
}

std::optional<Body> find_body(std::string_view name) {
    for (auto lookup : {scan_body, drilldown_body, vault_body, file_finder_body, app_finder_body, health_body, live_body}) {
        if (auto body = lookup(name)) return body;
    }
    return std::nullopt;
}

}  // namespace

Reply Reply::success(const Json& value) { return Reply{true, dump(value)}; }
Reply Reply::error(const std::string& text) { return Reply{false, dump(Json(text))}; }

Reply reply_from(const std::optional<std::string>& error) {
    if (error) return Reply::error(*error);
    return Reply::success(nullptr);
}

RequestArgs request_args(std::string_view body) {
    if (body.empty()) return Json::object();
    auto parsed = parse_bounded(body);
    if (auto* json = std::get_if<Json>(&parsed)) return std::move(*json);
    auto& refusal = std::get<JsonRefusal>(parsed);
    if (refusal.malformed) return BytesPayload{std::string(body)};
    return RefusedArgs{std::move(refusal.text)};
}

std::variant<Args, std::string> read_args(const CommandSpec& spec, const Request& request) {
    if (auto* refused = std::get_if<RefusedArgs>(&request.args)) return refused->text;
    Args args;
    args.app = request.app;
    const std::string& cmd = request.name;
    for (const auto& arg : spec.args) {
        if (arg.kind == ArgKind::App) {
            args.values.emplace_back(std::monostate{});
            continue;
        }
        auto refuse = [&](const std::string& cause) {
            return fmt::format("invalid args `{}` for command `{}`: {}", arg.key, cmd, cause);
        };
        if (std::holds_alternative<BytesPayload>(request.args)) {
            return refuse(fmt::format(
                "command {} expected a value for key {} but the IPC call used a bytes payload", cmd, arg.key));
        }
        const Json& obj = std::get<Json>(request.args);
        const Json* value = nullptr;
        if (obj.is_object()) {
            auto it = obj.find(arg.key);
            if (it != obj.end()) value = &*it;
        }
        if (!value) {
            if (arg.kind == ArgKind::OptDouble) {
                args.values.emplace_back(std::optional<double>());
                continue;
            }
            return refuse(fmt::format("command {} missing required key {}", cmd, arg.key));
        }
        auto read = read_value(*value, arg.kind);
        if (auto* cause = std::get_if<std::string>(&read)) return refuse(*cause);
        args.values.push_back(std::get<Value>(read));
    }
    return args;
}

std::optional<Reply> handle_command(const Request& request) {
    if (auto* refused = std::get_if<RefusedArgs>(&request.args)) return Reply::error(refused->text);
    const CommandSpec* spec = match_command(request.name);
    if (!spec) return std::nullopt;
    auto body = find_body(spec->name);
    if (!body) return std::nullopt;  // not wired yet: answers as an unknown name
    auto args = read_args(*spec, request);
    if (auto* refusal = std::get_if<std::string>(&args)) return Reply::error(*refusal);
    return (*body)(std::get<Args>(args));
}

Reply handle_request(const Request& request) {
    if (auto reply = handle_command(request)) return *reply;
    return Reply::error(fmt::format("Command {} not found", request.name));
}

}  // namespace lib
