/*
 * Runs the file_diff command against real folder trees: files are written under left and right,
 * the trees are compared, an item's id is looked up in that comparison, and the diff is asked for
 * with both numbers. Generation and id travel together, because a request with an older generation
 * is refused as STALE. The first two tests check the hunks of files that can be compared. The last
 * one gathers requests that must be refused and checks the exact message of each.
 */
#include "commands/command_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace foldmatch::test {

namespace {

class FileDiffCommand : public CommandTest {
protected:
    std::uint64_t compareTree()
    {
        return compare(tree.path("left"), tree.path("right"))["generation"].get<std::uint64_t>();
    }

    // The check is an EXPECT because the fatal ASSERT macros cannot be used in a function that
    // returns a value. A missing path therefore records a failure and carries on with 0, which is
    // the id of the root folder pair, not an unused number.
    std::uint32_t idOf(std::uint64_t generation, std::string const& rel)
    {
        auto all = items(generation);
        EXPECT_TRUE(all.count(rel)) << rel;
        return all.count(rel) ? all[rel]["id"].get<std::uint32_t>() : 0;
    }
};

TEST_F(FileDiffCommand, AnswersTheHunksOfAChangedFile)
{
    tree.write("left/src/app.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n");
    tree.write("right/src/app.txt", "one\ntwo\nthree\nfour\nFIVE\nsix\nseven\neight\nnine\n");
    std::uint64_t generation = compareTree();
    std::uint32_t id = idOf(generation, "src/app.txt");

    Json answer = ok("file_diff", {{"generation", generation}, {"id", id}});
    std::vector<std::string> keys;
    for (auto const& [key, value] : answer.items())
        keys.push_back(key);
    // The expected order is not alphabetical, so this holds only while Json keeps its keys in the
    // order they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"binary", "firstDifference", "left", "right", "hunks", "truncated"}));
    EXPECT_EQ(answer["firstDifference"], 19); // "one\ntwo\nthree\nfour\n" is the same
    EXPECT_EQ(answer["left"]["lines"], 8);
    EXPECT_EQ(answer["right"]["lines"], 9);
    ASSERT_EQ(answer["hunks"].size(), 1u);
    Json const& hunk = answer["hunks"][0];
    // Three lines of context by default: from "two" to the end.
    EXPECT_EQ(hunk["leftStart"], 2);
    EXPECT_EQ(hunk["leftCount"], 7);
    EXPECT_EQ(hunk["rightStart"], 2);
    EXPECT_EQ(hunk["rightCount"], 8);

    // Without context only the changed lines are left, in two hunks.
    Json bare = ok("file_diff", {{"generation", generation}, {"id", id}, {"context", 0}});
    ASSERT_EQ(bare["hunks"].size(), 2u);
    Json const& changed = bare["hunks"][0]["lines"];
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0]["kind"], "left");
    EXPECT_EQ(changed[0]["text"], "five");
    EXPECT_EQ(changed[1]["kind"], "right");
    EXPECT_EQ(changed[1]["text"], "FIVE");
    EXPECT_EQ(bare["hunks"][1]["lines"][0]["text"], "nine");
    // null counts as absent.
    EXPECT_EQ(ok("file_diff", {{"generation", generation}, {"id", id}, {"context", nullptr}}), answer);
}

TEST_F(FileDiffCommand, ReadsEachSideUnderItsOwnSpelling)
{
    // The two spellings differ in case but are paired as one item, listed under the left spelling.
    // On a file system that tells case apart, opening the right file by the left name would fail.
    tree.write("left/Docs/Read Me.TXT", "left words\n");
    tree.write("right/docs/read me.txt", "right words\n");
    std::uint64_t generation = compareTree();
    Json answer = ok("file_diff", {{"generation", generation}, {"id", idOf(generation, "Docs/Read Me.TXT")}});
    ASSERT_EQ(answer["hunks"].size(), 1u);
    EXPECT_EQ(answer["hunks"][0]["lines"][0]["text"], "left words");
    EXPECT_EQ(answer["hunks"][0]["lines"][1]["text"], "right words");
}

TEST_F(FileDiffCommand, RejectsWhatIsNotTwoReadableFiles)
{
    tree.write("left/only-left.txt", "l");
    tree.write("right/only-right.txt", "r");
    tree.write("left/clash", "a file");
    tree.write("right/clash/inner.txt", "i");
    tree.write("left/docs/a.txt", "a");
    tree.write("right/docs/a.txt", "a");
    tree.write("left/sub/moved.txt", "a");
    tree.write("right/sub/moved.txt", "b");
    tree.mkdir("elsewhere");
    tree.write("elsewhere/moved.txt", "planted");
    // Everything has to be on disk before this comparison, and the ids are looked up while the
    // folders are still as it saw them.
    std::uint64_t generation = compareTree();
    auto args = [&](std::string const& rel) { return Json{{"generation", generation}, {"id", idOf(generation, rel)}}; };
    Json const onlyLeft = args("only-left.txt");
    Json const onlyRight = args("only-right.txt");
    Json const clash = args("clash");
    Json const docs = args("docs");
    Json const moved = args("sub/moved.txt");

    // Since the comparison, the left folder on the way became a link to another folder.
    std::filesystem::rename(tree.path("left/sub"), tree.path("left/sub-was"));
    // The rename has to come first, to free the name for the link. The linked folder also holds a
    // moved.txt, so following the link would succeed and return the planted text instead of an
    // error.
    tree.symlink(tree.path("elsewhere"), "left/sub");

    struct Case {
        char const* what;
        Json args;
        std::string expected;
    };
    // Where both sides are folders the left one is named; for the clash only the right is a
    // folder, so that path is reported. The bad context is sent with id 0, itself a folder, which
    // shows that arguments are checked before the item is looked at.
    Case const cases[] = {
        {"only on the left", onlyLeft, "This item does not exist on the right side."},
        {"only on the right", onlyRight, "This item does not exist on the left side."},
        {"a file against a folder", clash, tree.path("right/clash") + ": is a folder, not a file"},
        {"a folder pair", docs, tree.path("left/docs") + ": is a folder, not a file"},
        {"the root", Json{{"generation", generation}, {"id", 0}}, tree.path("left") + ": is a folder, not a file"},
        {"an older generation", Json{{"generation", generation - 1}, {"id", 0}}, "STALE"},
        {"an unknown id", Json{{"generation", generation}, {"id", 999999}}, "STALE"},
        {"a context that is not a count", Json{{"generation", generation}, {"id", 0}, {"context", "3"}},
            "Command \"file_diff\": argument \"context\" must be an integer from 0 to 18446744073709551615."},
        {"no id", Json{{"generation", generation}}, "Command \"file_diff\": argument \"id\" is missing."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rejection("file_diff", c.args), c.expected);
    }
    // A folder on the way that became a link is refused at that step, naming it, and nothing behind it is read.
    std::string const refused = rejection("file_diff", moved);
    // Opening a link without following it can fail with either error, depending on the system and
    // the open flags, so both are accepted. The texts come from strerror because their wording
    // differs between systems.
    std::string const loop = std::string(std::strerror(ELOOP)) + " (os error " + std::to_string(ELOOP) + ")";
    std::string const notFolder = std::string(std::strerror(ENOTDIR)) + " (os error " + std::to_string(ENOTDIR) + ")";
    EXPECT_TRUE(refused == tree.path("left/sub") + ": " + loop || refused == tree.path("left/sub") + ": " + notFolder)
        << refused;
}

}

}
