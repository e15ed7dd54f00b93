#pragma once
// What a routine that can fail answers: its value, or the error text that the user sees.
// One type for every such routine, so a command can pass either on without looking.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// The error text a routine answers with instead of its value.
struct Failure {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure.text)) {}

    bool ok() const { return v_.index() == 0; }
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_); }

private:
    std::variant<T, std::string> v_;
};

// Nothing on success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.text)) {}

    bool ok() const { return !error_; }
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

}  // namespace platform
