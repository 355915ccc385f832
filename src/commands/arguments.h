#pragma once

#include "base/result.h"
#include "commands/json_forms.h"
#include "engine/model.h"
#include "engine/pages.h"
#include "engine/sync_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

// Reads one command's named arguments. Keys that are not asked for are ignored. A value that does not
// fit fails with the message the call is rejected with, naming the command and the argument.
class Arguments {
public:
    // `args` null counts as an empty object; anything else but an object fails.
    static Result<Arguments> read(std::string_view command, Json const& args);

    Result<std::uint64_t> generation() const { return unsignedIn("generation", UINT64_MAX); }
    Result<engine::NodeId> id() const;
    Result<engine::FilterMask> filter() const;
    // A position in a list of children; absent or null is 0.
    Result<std::uint64_t> offset() const { return optionalCount("offset", 0); }
    // A whole number from 0; absent or null is `fallback`.
    Result<std::uint64_t> optionalCount(std::string_view name, std::uint64_t fallback) const;
    Result<std::vector<engine::NodeId>> ids() const;
    Result<engine::Side> side(std::string_view name) const;
    Result<engine::CompareMode> mode() const;
    Result<std::string> text(std::string_view name) const;
    Result<std::optional<std::string>> optionalText(std::string_view name) const;
    Result<bool> flag(std::string_view name) const;
    // Absent or null is `fallback`.
    Result<bool> optionalFlag(std::string_view name, bool fallback) const;
    // "filter" where it may be left out: absent or null is `fallback`.
    Result<engine::FilterMask> optionalFilter(engine::FilterMask fallback) const;
    // "from" of a synchronization: "left", "right" or "newer".
    Result<engine::SyncFrom> syncFrom() const;
    // The failure of an argument whose value does not fit with the others.
    Error fail(std::string_view name, std::string_view problem) const;
    // "sort" and "descending" of a page of children; "sort" absent or null keeps the display order, and
    // "descending" absent or null is false.
    Result<engine::ChildOrder> childOrder() const;

private:
    Arguments(std::string_view command, Json const& args) : m_command(command), m_args(&args) {}
    Result<Json const*> required(std::string_view name) const;
    Result<std::uint64_t> unsignedIn(std::string_view name, std::uint64_t max) const;

    std::string m_command;
    Json const* m_args;
};

}
