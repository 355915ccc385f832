#pragma once

#include "base/result.h"
#include "engine/model.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// Reused buffers for matching many names, so that a pass over a whole tree allocates once.
struct NameScratch {
    std::string key;
    std::vector<char32_t> chars;
};

// What a find by name looks for. Text without '*', '?' or '[' is looked for anywhere in a name; text
// with them is a wildcard pattern over the whole name: '*' any run (also none), '?' one character,
// "[abc]", "[a-z]" one character of the set, "[!a-z]" or "[^a-z]" one not in it (a ']' first in a set is
// a member). Letter case and the encoding of accented letters do not count: query and names are keyed
// as names are paired (nameKey).
class NameQuery {
public:
    // Fails, with a sentence for a person, for a '[' without its ']' and for a range that runs
    // backwards ("[z-a]"). The empty text matches every name.
    static Result<NameQuery> parse(std::string_view text);

    std::string const& text() const { return m_text; }
    // Whether the raw name (bytes as stored) matches.
    bool matches(std::string_view name, NameScratch& scratch) const;
    // Whether an item matches on either side's spelling of its name.
    bool matches(WalkNode const& item, NameScratch& scratch) const;

private:
    struct CharSet {
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges; // inclusive
    };
    enum class Kind : std::uint8_t { Star, Any, Char, Set };
    struct Token {
        Kind kind;
        char32_t c = 0;      // Char
        std::uint32_t set = 0; // Set: index into m_sets
    };

    bool matchesKey(std::span<char32_t const> key) const;
    bool tokenMatches(Token const& token, char32_t c) const;

    std::string m_text;
    bool m_wildcard = false;
    std::string m_needle; // substring mode: the key of the text
    std::vector<Token> m_tokens;
    std::vector<CharSet> m_sets;
};

// One query marked over a whole tree: for each item, the status bits (subtreeMask) of the matching items
// in or below it, so that which children a folder lists under any filter, and how many items match, is
// a lookup. Made in one pass over the ids from the last to the first: a child's id is always above its
// parent's, also for items a refresh appended later. Valid for the tree as it was when made.
class NameMarks {
public:
    static NameMarks mark(ResultTree const& tree, NameQuery const& query);

    // Whether the item matches, or holds an item that does, with status bits in `filter`.
    bool listed(NodeId id, FilterMask filter) const { return id < m_marks.size() && (m_marks[id] & filter) != 0; }
    // Whether the item's own name matches (whatever its status).
    bool matches(NodeId id) const { return id < m_marks.size() && (m_marks[id] & SELF) != 0; }
    // The matching items whose subtree shows under `filter`: those the tree lists as matches.
    std::uint64_t matchCount(FilterMask filter) const;

private:
    static constexpr std::uint8_t SELF = 0x10;
    std::vector<std::uint8_t> m_marks; // by id: the low four bits as above, SELF when the name matches
    std::array<std::uint64_t, 16> m_countByMask{}; // matching items by their subtreeMask
};

// The marks of the last query asked of one stored tree. Whoever changes the tree drops it.
struct FindCache {
    std::string text;
    NameMarks marks;
};

}
