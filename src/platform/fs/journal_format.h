#pragma once

// How a record of the action journal is written and read back: shared by the journal, its recovery and
// the history the undo reads.

#include "platform/fs/journal.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::platform::journal_format {

inline constexpr std::string_view HEADER = "foldmatch-journal 1";
inline constexpr std::string_view SUFFIX = ".journal";

// Bytes that would break a line or a field, and '%' itself, as %XX; decode fails on a broken escape.
std::string encode(std::string_view text);
std::optional<std::string> decode(std::string_view text);

// The four fields of an entry's facts, and back (nothing when they do not read).
std::vector<std::string> factsFields(EntryFacts const& facts);
std::optional<EntryFacts> readFacts(std::vector<std::string> const& fields, std::size_t at);

// One line of a record past its header: a step ("placing", "replacing", ...) with its number, or a
// change ("created", "replaced", "trashed"), its fields decoded.
struct Line {
    std::string kind;
    std::uint64_t step = 0;
    std::vector<std::string> fields;
};

struct Record {
    bool known = false; // the header was there
    std::string action;
    std::int64_t startedMs = 0;
    std::string left;
    std::string right;
    std::optional<std::string> ended; // the word of its "end" line
    std::map<std::uint64_t, Line> open; // steps begun and not marked done
    // What the action changed, in the order it did: the change lines and the folders it made (their
    // making-folder steps), for the undo to walk backwards.
    std::vector<Line> changes;
    std::optional<std::string> undoes;
};

// Reads a record's text. A line cut in its middle (the last, after a kill) was never acted on.
Record parseRecord(std::string_view text);

}
