#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace foldmatch {

// A failure that crosses a layer: a machine-readable code and the text a person reads. Without a domain
// the code is an errno value (0 when there is none); a desktop service's failure names the GError domain
// its code belongs to.
struct Error {
    Error() = default;
    // Explicit, so that a stray `return 0;` or `return false;` in a function answering a Result does not
    // turn into a failure.
    explicit Error(int code, std::string message = {}, std::string domain = {})
        : code(code)
        , message(std::move(message))
        , domain(std::move(domain))
    {
    }

    int code = 0;
    std::string message;
    std::string domain;
};

// `error` with the path it happened at in front of its text: "{path}: {text}".
inline Error errorAt(std::string_view path, Error error)
{
    error.message = std::string(path) + ": " + error.message;
    return error;
}

// Value or error; std::expected is C++23.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}
    // An error of a lower layer that converts to E, so that TRY passes it up (an Error that becomes a
    // command's rejection).
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, E> && !std::is_same_v<std::remove_cvref_t<F>, Result>
            && std::is_convertible_v<F &&, E> && !std::is_convertible_v<F &&, T>)
    Result(F&& error) : m_state(std::in_place_index<1>, E(std::forward<F>(error)))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(m_state); }
    T const& value() const& { assert(ok()); return std::get<0>(m_state); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(m_state)); }
    E const& error() const { assert(!ok()); return std::get<1>(m_state); }
    // Moves the value out; what TRY leaves behind.
    T release() { assert(ok()); return std::get<0>(std::move(m_state)); }

    // As std::optional and std::expected read: the value of a Result known to hold one.
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    // The value, or `fallback` after a failure.
    template <typename U>
    T value_or(U&& fallback) const& { return ok() ? value() : static_cast<T>(std::forward<U>(fallback)); }
    template <typename U>
    T value_or(U&& fallback) && { return ok() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback)); }

private:
    std::variant<T, E> m_state;
};

// Success without a value, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)), m_failed(true) {}
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, E> && !std::is_same_v<std::remove_cvref_t<F>, Result>
            && std::is_convertible_v<F &&, E>)
    Result(F&& error) : m_error(std::forward<F>(error)), m_failed(true)
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    E const& error() const { assert(!ok()); return m_error; }
    void release() const { assert(ok()); }

private:
    E m_error{};
    bool m_failed = false;
};

}

// TRY(expr): when the Result `expr` failed, returns its error from the calling function (which returns a
// Result with the same error type); otherwise the expression's value is the Result's value (nothing for
// Result<void>). GCC's and Clang's statement expressions make it an expression; __extension__ keeps
// -Wpedantic quiet.
#define TRY(...)                                                   \
    __extension__({                                                \
        auto&& try_result_ = (__VA_ARGS__);                        \
        if (!try_result_)                                          \
            return std::move(try_result_).error();                 \
        std::move(try_result_).release();                          \
    })

// TRY_AT(path, expr): as TRY, but a failure is returned with `path` in front of its text ("{path}: {text}",
// errorAt), for the many failures that only need to say where they happened.
#define TRY_AT(path, ...)                                                      \
    __extension__({                                                            \
        auto&& try_result_ = (__VA_ARGS__);                                    \
        if (!try_result_)                                                      \
            return ::foldmatch::errorAt((path), std::move(try_result_).error()); \
        std::move(try_result_).release();                                      \
    })
