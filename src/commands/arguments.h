#pragma once

#include "commands/json_forms.h"
#include "engine/model.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

// Thrown by Arguments when a call's arguments do not fit; the dispatcher turns it into the rejection.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one command's named arguments. Keys that are not asked for are ignored.
class Arguments {
public:
    // `args` null counts as an empty object; anything else but an object is an ArgumentError.
    Arguments(std::string_view command, Json const& args);

    std::uint64_t generation() { return unsignedIn("generation", UINT64_MAX); }
    engine::NodeId id() { return static_cast<engine::NodeId>(unsignedIn("id", UINT32_MAX)); }
    engine::FilterMask filter() { return static_cast<engine::FilterMask>(unsignedIn("filter", 255)); }
    // A position in a list of children; absent or null is 0.
    std::uint64_t offset() { return optionalUnsignedIn("offset", UINT64_MAX).value_or(0); }
    std::vector<engine::NodeId> ids();
    engine::Side side(std::string_view name);
    engine::CompareMode mode();
    std::string text(std::string_view name);
    std::optional<std::string> optionalText(std::string_view name);
    bool flag(std::string_view name);

private:
    Json const& required(std::string_view name);
    std::uint64_t unsignedIn(std::string_view name, std::uint64_t max);
    std::optional<std::uint64_t> optionalUnsignedIn(std::string_view name, std::uint64_t max);
    [[noreturn]] void fail(std::string_view name, std::string_view problem) const;

    std::string m_command;
    Json const* m_args;
};

}
