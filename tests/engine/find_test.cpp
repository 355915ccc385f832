/*
 * Checks name search at two levels: whether a query matches a single name, and which items of a
 * compared tree stay listed when a query is combined with a status filter. A query is parsed first
 * and then either asked about names directly or run over a whole tree by NameMarks::mark, whose
 * marks childPage takes along with the filter. The trees are put together in memory by small
 * helpers, without touching the disk. Each tree test builds its own copy, since one of them
 * appends and removes items.
 */
#include "engine/find.h"

#include "engine/pages.h"
#include "engine/walk.h"
#include "support/compare_sides.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::T0;

namespace {

// ---- the query ----------------------------------------------------------------------------------

struct MatchCase {
    std::string_view query, name;
    bool matches;
};

// One wildcard is enough to make the query cover the whole name: read is found inside README.md,
// but txt* misses notes.txt because the name would have to begin with txt. A ] that comes first in
// a set, also after !, is a member and does not end the set, so []]x matches ]x and [!]] refuses
// ].
constexpr MatchCase MATCH_CASES[] = {
    // Plain text: anywhere in the name, letter case aside.
    {"read", "README.md", true},
    {"ME.M", "readme.md", true},
    {"readme", "read.me", false},
    {"xyz", "README.md", false},
    {"CAFÉ", "café.txt", true},
    // The accented letter written as e plus a combining acute accent finds the precomposed one.
    {"cafe\xCC\x81", "Café.txt", true},
    {"", "anything", true},
    // Wildcards: over the whole name.
    {"*.txt", "notes.TXT", true},
    {"*.txt", "notes.txt.bak", false},
    {"txt*", "notes.txt", false},
    {"?.md", "a.md", true},
    {"?.md", "ab.md", false},
    {"a*b*c", "AxxBxxC", true},
    {"a*b*c", "abcx", false},
    {"*", "", true},
    {"[ab]*", "Beta", true},
    {"[ab]*", "gamma", false},
    {"[!ab]*", "gamma", true},
    {"[^ab]*", "alpha", false},
    {"[a-c]x", "Bx", true},
    {"[a-c]x", "dx", false},
    {"[A-C]x", "bx", true},
    {"[]]x", "]x", true},
    {"[a-]", "-", true},
    {"[!]]", "]", false},
    {"f[0-9][0-9].bin", "f07.bin", true},
    {"f[0-9][0-9].bin", "f7.bin", false},
};

TEST(NameQuery, MatchTable)
{
    // One scratch serves the whole table, so a result must not depend on what an earlier name left
    // in it.
    NameScratch scratch;
    for (auto const& c : MATCH_CASES) {
        SCOPED_TRACE(std::string(c.query) + " ~ " + std::string(c.name));
        auto query = NameQuery::parse(c.query);
        // Ends the test on a parse failure, because the next line reads the parsed query.
        ASSERT_TRUE(query.ok()) << query.error().message;
        EXPECT_EQ(query->matches(c.name, scratch), c.matches);
    }
}

TEST(NameQuery, RejectsBrokenPatterns)
{
    struct Case {
        std::string_view query, message;
    };
    // In [] the ] comes first and so counts as a member, which leaves the set open and gives the
    // same message as [abc.
    Case const cases[] = {
        {"[abc", "The name pattern has a [ without its ]: end the set with ], or leave out the [."},
        {"*.[", "The name pattern has a [ without its ]: end the set with ], or leave out the [."},
        {"[!", "The name pattern has a [ without its ]: end the set with ], or leave out the [."},
        {"[]", "The name pattern has a [ without its ]: end the set with ], or leave out the [."},
        {"x[z-a]", "The name pattern's range z-a runs backwards: write the smaller character first."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.query));
        auto query = NameQuery::parse(c.query);
        ASSERT_FALSE(query.ok());
        EXPECT_EQ(query.error().message, c.message);
    }
}

TEST(NameQuery, EitherSideSpellingMatches)
{
    WalkNode item;
    // The item carries two spellings, the second ending in a byte that is not UTF-8. The query
    // *.txt fits only the first and the two queries with the extra byte only the second, so a hit
    // on either spelling is enough.
    item.setNames("Report.TXT", std::string_view("report.txt\xFF"));
    NameScratch scratch;
    struct Case {
        std::string_view query;
        bool matches;
    };
    for (auto const& c : {Case{"*.txt", true}, Case{"*.txt\xFF", true}, Case{"txt\xFF", true}, Case{"xyz", false}}) {
        SCOPED_TRACE(std::string(c.query));
        EXPECT_EQ(NameQuery::parse(c.query)->matches(item, scratch), c.matches);
    }
}

// ---- marks over a tree --------------------------------------------------------------------------

WalkNode file(std::string_view name, Status status)
{
    WalkNode item;
    item.setNames(name);
    // Same and Different get both sides; the two one-sided statuses get just their own.
    if (status != Status::OnlyRight)
        item.setSide(Side::Left, EntryMeta{T0, 1, false});
    if (status != Status::OnlyLeft)
        item.setSide(Side::Right, EntryMeta{T0, 1, false});
    // A file has no children to roll up, so status, summary and mask are set by hand here and have
    // to agree with each other.
    item.status = status;
    item.setSummary(summaryOf(status));
    item.subtreeMask = statusBit(status);
    return item;
}

// A folder pair, or with `oneSided` a folder on that side only; its status and masks are rolled up.
WalkNode folder(std::string_view name, std::vector<WalkNode> children, Status oneSided = Status::Same)
{
    WalkNode item;
    item.setNames(name);
    // The default Same means that both sides exist, even if the children then make the folder
    // different.
    if (oneSided != Status::OnlyRight)
        item.setSide(Side::Left, EntryMeta{T0, 0, true});
    if (oneSided != Status::OnlyLeft)
        item.setSide(Side::Right, EntryMeta{T0, 0, true});
    for (WalkNode& child : children)
        item.children.push_back(std::move(child));
    // Has to come after the children are moved in, since their statuses are what gets rolled up.
    rollUp(item);
    return item;
}

// root
//   docs/            readme.md (different), notes.txt (same)
//   src/             main.cpp (only left), readme/ (only right, holding x.txt)
//   readme.txt       (same)
ResultTree sampleTree()
{
    // Filled from the innermost list outwards, because folder() rolls its children up at once.
    // With push_back the nodes are moved, where an initializer list would copy them.
    std::vector<WalkNode> docs;
    docs.push_back(file("readme.md", Status::Different));
    docs.push_back(file("notes.txt", Status::Same));
    std::vector<WalkNode> inner;
    inner.push_back(file("x.txt", Status::OnlyRight));
    std::vector<WalkNode> src;
    src.push_back(file("main.cpp", Status::OnlyLeft));
    src.push_back(folder("readme", std::move(inner), Status::OnlyRight));
    std::vector<WalkNode> top;
    top.push_back(folder("docs", std::move(docs)));
    top.push_back(folder("src", std::move(src)));
    top.push_back(file("readme.txt", Status::Same));
    WalkNode root = folder("", std::move(top));
    ResultTree tree("/left", "/right", {});
    // Appended without a parent, this node becomes the root, which the tests address as id 0.
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

// Looks ids up by path, so that the tests do not rely on how the tree numbers its items. A missing
// path fails the test but still returns NO_NODE, so no null pointer is followed.
NodeId idOf(ResultTree const& tree, std::string_view path)
{
    WalkNode const* item = foldmatch::test::itemAt(tree, path);
    EXPECT_NE(item, nullptr) << path;
    return item ? item->id : NO_NODE;
}

// The listed children's names, each with a '+' when it says it holds more that is listed.
std::vector<std::string> listedNames(ResultTree const& tree, NodeId id, FilterMask filter, NameMarks const& marks)
{
    std::vector<std::string> names;
    auto page = childPage(tree, id, filter, 0, {}, &marks);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. Without
    // a page the loop below runs over an empty list.
    EXPECT_TRUE(page);
    for (DiffNode const& item : page ? page->items : std::vector<DiffNode>{})
        names.push_back(item.name + (item.hasChildren ? "+" : ""));
    return names;
}

using Names = std::vector<std::string>;

TEST(NameMarks, FoldersAreListedForTheMatchesBelowThem)
{
    ResultTree tree = sampleTree();
    // Three names contain readme: docs/readme.md, the folder src/readme and readme.txt. The
    // folders docs and src do not match and are listed only for what lies below them.
    NameMarks marks = NameMarks::mark(tree, *NameQuery::parse("readme"));
    EXPECT_EQ(listedNames(tree, 0, FILTER_ALL, marks), (Names{"docs+", "src+", "readme.txt"}));
    EXPECT_EQ(listedNames(tree, idOf(tree, "docs"), FILTER_ALL, marks), (Names{"readme.md"}));
    // A matching folder is listed for its own name; what it holds does not match.
    EXPECT_EQ(listedNames(tree, idOf(tree, "src"), FILTER_ALL, marks), (Names{"readme"}));
    EXPECT_EQ(listedNames(tree, idOf(tree, "src/readme"), FILTER_ALL, marks), Names{});
    EXPECT_EQ(marks.matchCount(FILTER_ALL), 3u);
    EXPECT_TRUE(marks.matches(idOf(tree, "src/readme")));
    // src separates the two questions: its own name does not match, yet it is listed on account of
    // src/readme.
    EXPECT_FALSE(marks.matches(idOf(tree, "src")));
    EXPECT_TRUE(marks.listed(idOf(tree, "src"), FILTER_ALL));
}

TEST(NameMarks, StatusFilterAppliesToTheMatches)
{
    ResultTree tree = sampleTree();
    NameMarks marks = NameMarks::mark(tree, *NameQuery::parse("readme"));
    struct Case {
        FilterMask filter;
        Names root;
        std::uint64_t count;
    };
    // Name and status must meet in the same item. The matches are readme.md (different), the
    // folder readme (only right) and readme.txt (same), so the first filter counts two.
    // BIT_ONLY_LEFT counts none although main.cpp has that status, because its name does not
    // match.
    Case const cases[] = {
        {BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT, {"docs+", "src+"}, 2},
        {BIT_SAME, {"readme.txt"}, 1},
        {BIT_ONLY_LEFT, {}, 0},
        {BIT_ONLY_RIGHT, {"src+"}, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.filter));
        EXPECT_EQ(listedNames(tree, 0, c.filter, marks), c.root);
        EXPECT_EQ(marks.matchCount(c.filter), c.count);
    }
}

TEST(NameMarks, NoMatchListsNothing)
{
    ResultTree tree = sampleTree();
    NameMarks marks = NameMarks::mark(tree, *NameQuery::parse("zzz"));
    // With no match below them, docs and src drop out of the root's list as well.
    EXPECT_EQ(listedNames(tree, 0, FILTER_ALL, marks), Names{});
    EXPECT_EQ(marks.matchCount(FILTER_ALL), 0u);
}

TEST(NameMarks, WildcardsMatchFoldersAndFilesAlike)
{
    ResultTree tree = sampleTree();
    // The matches are docs/notes.txt, src/readme/x.txt and readme.txt. Since x.txt lies two
    // folders down, both src and readme are listed with a +, though neither name fits the pattern.
    NameMarks marks = NameMarks::mark(tree, *NameQuery::parse("*.txt"));
    EXPECT_EQ(listedNames(tree, 0, FILTER_ALL, marks), (Names{"docs+", "src+", "readme.txt"}));
    EXPECT_EQ(listedNames(tree, idOf(tree, "src"), FILTER_ALL, marks), (Names{"readme+"}));
    EXPECT_EQ(marks.matchCount(FILTER_ALL), 3u);
}

// Items a refresh appends get ids above every other, parents included: the pass must still carry their
// marks up to folders numbered long before them.
TEST(NameMarks, ItemsAppendedLaterReachTheirAncestors)
{
    ResultTree tree = sampleTree();
    // Looked up before the changes and used after them, so the id has to survive both the append
    // and the removal.
    NodeId docs = idOf(tree, "docs");
    std::vector<WalkNode> added;
    added.push_back(file("found.log", Status::OnlyLeft));
    tree.appendChildren(docs, std::move(added));
    tree.removeItem(idOf(tree, "docs/readme.md"));
    NameMarks marks = NameMarks::mark(tree, *NameQuery::parse("FOUND"));
    EXPECT_EQ(listedNames(tree, 0, FILTER_ALL, marks), (Names{"docs+"}));
    EXPECT_EQ(listedNames(tree, docs, FILTER_ALL, marks), (Names{"found.log"}));
    EXPECT_EQ(marks.matchCount(FILTER_ALL), 1u);
    // The removed item's name no longer counts.
    EXPECT_EQ(NameMarks::mark(tree, *NameQuery::parse("readme.md")).matchCount(FILTER_ALL), 0u);
}

TEST(NameMarks, SortedPagesListTheSameChildren)
{
    ResultTree tree = sampleTree();
    NameMarks marks = NameMarks::mark(tree, *NameQuery::parse("readme"));
    // The true reverses the names, but folders still precede files: a plain descending order would
    // put readme.txt between src and docs.
    auto page = childPage(tree, 0, FILTER_ALL, 0, {SortKey::Name, true}, &marks);
    ASSERT_TRUE(page);
    std::vector<std::string> names;
    for (DiffNode const& item : page->items)
        names.push_back(item.name);
    EXPECT_EQ(names, (Names{"src", "docs", "readme.txt"}));
    EXPECT_EQ(page->moreCount, 0u);
}

}
