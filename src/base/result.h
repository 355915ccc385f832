#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace foldmatch {

// A failure that crosses a layer: a machine-readable code (errno for system calls, 0 when there is none)
// and the text a person reads.
struct Error {
    int code = 0;
    std::string message;
};

// Value or Error; std::expected is C++23.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<T>(m_state); }
    T const& value() const& { assert(ok()); return std::get<T>(m_state); }
    T&& value() && { assert(ok()); return std::get<T>(std::move(m_state)); }
    Error const& error() const { assert(!ok()); return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

}
