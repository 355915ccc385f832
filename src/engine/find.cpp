/*
 * Compiles a search text once and tests it against names, singly or over a whole result tree.
 * Parsing yields either one keyed needle for a substring search or a list of tokens for a pattern
 * over the whole name, and matching picks between them by the wildcard flag. Query and names both
 * go through nameKey, so keys are compared and not raw names. Marking a tree tests its items from
 * the last id down, folding status bits into parents and tallying matches by mask; the count later
 * sums that tally.
 */
#include "engine/find.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "engine/name_key.h"

#include <algorithm>

namespace foldmatch::engine {

namespace {

bool isWildcard(char32_t c)
{
    return c == U'*' || c == U'?' || c == U'[';
}

// One character as names are keyed; a character whose key is several (as 'İ') stands for itself, since a
// set holds single characters.
char32_t keyedChar(char32_t c)
{
    std::string utf8;
    appendUtf8(utf8, c);
    std::vector<char32_t> key;
    decodeUtf8(nameKey(utf8), key);
    return key.size() == 1 ? key[0] : c;
}

std::string textOf(std::span<char32_t const> chars)
{
    std::string out;
    for (char32_t c : chars)
        appendUtf8(out, c);
    return out;
}

}

Result<NameQuery> NameQuery::parse(std::string_view text)
{
    NameQuery query;
    query.m_text = std::string(text);
    std::vector<char32_t> chars;
    decodeUtf8(text, chars);
    query.m_wildcard = std::any_of(chars.begin(), chars.end(), isWildcard);
    if (!query.m_wildcard) {
        query.m_needle = nameKey(text);
        return query;
    }
    // Literal runs are keyed whole, so that a letter and its combining mark compose as in a name.
    std::vector<char32_t> literal;
    // Must run before a wildcard's token is pushed and once more at the end, or literal characters
    // would land behind the wildcard they precede or be lost.
    auto flushLiteral = [&] {
        std::vector<char32_t> key;
        decodeUtf8(nameKey(textOf(literal)), key);
        for (char32_t c : key)
            query.m_tokens.push_back({Kind::Char, c, 0});
        literal.clear();
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (!isWildcard(c)) {
            literal.push_back(c);
            continue;
        }
        flushLiteral();
        if (c == U'*') {
            if (query.m_tokens.empty() || query.m_tokens.back().kind != Kind::Star)
                query.m_tokens.push_back({Kind::Star, 0, 0});
            continue;
        }
        if (c == U'?') {
            query.m_tokens.push_back({Kind::Any, 0, 0});
            continue;
        }
        CharSet set;
        std::size_t j = i + 1;
        if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
            set.negated = true;
            ++j;
        }
        std::size_t first = j;
        // A ']' in the first place is a member: "[]a]" closes at its last character and holds ']'
        // and 'a', while "[]" finds no end and fails.
        while (j < chars.size() && (chars[j] != U']' || j == first))
            ++j;
        if (j >= chars.size())
            return Error(0, std::string(messages::FIND_UNCLOSED_SET));
        for (std::size_t k = first; k < j; ++k) {
            char32_t low = chars[k];
            char32_t high = low;
            // A '-' makes a range only with a member after it: in "[a-c]" k steps on to 'c' and
            // one pair is stored, in "[a-]" both 'a' and '-' stand alone.
            if (k + 2 < j && chars[k + 1] == U'-') {
                high = chars[k + 2];
                k += 2;
            }
            // Only a range can have high below low, so k has already moved on by two and k - 2 is
            // its first character.
            if (high < low)
                return Error(0, messages::fillIn(messages::FIND_BACKWARD_RANGE, textOf(std::span(&chars[k - 2], 3))));
            set.ranges.emplace_back(keyedChar(low), keyedChar(high));
        }
        query.m_tokens.push_back({Kind::Set, 0, static_cast<std::uint32_t>(query.m_sets.size())});
        query.m_sets.push_back(std::move(set));
        i = j;
    }
    flushLiteral();
    return query;
}

bool NameQuery::tokenMatches(Token const& token, char32_t c) const
{
    switch (token.kind) {
    case Kind::Any:
        return true;
    case Kind::Char:
        return token.c == c;
    case Kind::Set: {
        CharSet const& set = m_sets[token.set];
        bool in = false;
        for (auto const& [low, high] : set.ranges)
            in = in || (low <= c && c <= high);
        return in != set.negated;
    }
    case Kind::Star:
        break;
    }
    return false;
}

bool NameQuery::matchesKey(std::span<char32_t const> key) const
{
    // Every token but '*' takes one character, so one remembered star is enough: a later star only ever
    // replaces the earlier one's choice, never needs it undone.
    std::size_t p = 0, n = 0, starToken = 0, starChar = 0;
    bool starSeen = false;
    while (n < key.size()) {
        if (p < m_tokens.size() && m_tokens[p].kind == Kind::Star) {
            starSeen = true;
            starToken = p++;
            starChar = n;
        } else if (p < m_tokens.size() && tokenMatches(m_tokens[p], key[n])) {
            ++p;
            ++n;
        } else if (starSeen) {
            // The last star takes one character more and what follows it is tried again. With
            // "a*bc" on "abbc", 'c' fails at the second 'b', the star takes the first 'b', and
            // "bc" then fits the rest.
            p = starToken + 1;
            n = ++starChar;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can take nothing, may remain: "ab*" matches "ab",
    // "ab?" does not.
    while (p < m_tokens.size() && m_tokens[p].kind == Kind::Star)
        ++p;
    return p == m_tokens.size();
}

bool NameQuery::matches(std::string_view name, NameScratch& scratch) const
{
    scratch.key.clear();
    appendNameKey(scratch.key, name);
    if (!m_wildcard)
        return scratch.key.find(m_needle) != std::string::npos;
    decodeUtf8(scratch.key, scratch.chars);
    return matchesKey(scratch.chars);
}

bool NameQuery::matches(WalkNode const& item, NameScratch& scratch) const
{
    if (matches(item.name(), scratch))
        return true;
    std::optional<std::string_view> right = item.rightName();
    return right && matches(*right, scratch);
}

NameMarks NameMarks::mark(ResultTree const& tree, NameQuery const& query)
{
    NameMarks marks;
    std::size_t size = tree.arenaSize();
    marks.m_marks.assign(size, 0);
    NameScratch scratch;
    // Children before parents: by then an item's mark holds everything below it, and it hands the lot on
    // to its parent in one step.
    for (std::size_t i = size; i-- > 1;) {
        WalkNode const* item = tree.find(static_cast<NodeId>(i));
        if (!item || item->parent == NO_NODE)
            continue;
        std::uint8_t mark = marks.m_marks[i];
        if (query.matches(*item, scratch)) {
            mark |= SELF | item->subtreeMask;
            ++marks.m_countByMask[item->subtreeMask & FILTER_ALL];
        }
        marks.m_marks[i] = mark;
        // SELF stays with the item: passed on, it would make the parent look like a match by its
        // own name.
        marks.m_marks[item->parent] |= mark & FILTER_ALL;
    }
    return marks;
}

std::uint64_t NameMarks::matchCount(FilterMask filter) const
{
    std::uint64_t count = 0;
    // Each match sits in one bucket, so none is counted twice. With filter 3 and matches under
    // masks 1, 2 and 4, the first two count; mask 0 counts under no filter.
    for (std::size_t mask = 0; mask < m_countByMask.size(); ++mask)
        if (mask & filter)
            count += m_countByMask[mask];
    return count;
}

}
