#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace foldmatch::commands {

// The four refusals the page tells apart from a message by their name.
enum class Refusal {
    Stale, // "STALE": the ids belong to another comparison, or the item is gone
    Busy, // "BUSY": a long operation runs
    Cancelled, // "CANCELLED": the comparison was stopped
    NoRecycleBin, // "NO_RECYCLE_BIN": a volume of the selection has no trash
};

std::string_view refusalName(Refusal);

// Why a command did not answer with a value: one of the refusals, or a message for the user (a lower
// layer's Error becomes one by its message).
class Rejection {
public:
    Rejection(Refusal code) : m_code(code) {}
    Rejection(Error error) : m_message(std::move(error.message)) {}
    static Rejection message(std::string text) { return Rejection(Error{0, std::move(text)}); }

    std::optional<Refusal> code() const { return m_code; }
    // What the page receives: the refusal's name, or the message.
    std::string text() const { return m_code ? std::string(refusalName(*m_code)) : m_message; }

private:
    std::optional<Refusal> m_code;
    std::string m_message;
};

}
