// copy_check driven through the real `foldmatch-cli --commands`, then the copy it looks ahead of: what the
// check names is what the copy refuses, in the copy's own text, and the check writes nothing.
#include "base/messages.h"
#include "support/command_process.h"
#include "support/exfat_mount.h"
#include "support/file_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace foldmatch::test {

namespace {

std::string const PREFIX = "Could not copy everything: ";

Json idsOf(Compared const& compared, std::vector<std::string> const& relPaths)
{
    Json ids = Json::array();
    for (std::string const& rel : relPaths)
        ids.push_back(compared.items.at(rel)["id"]);
    return ids;
}

Json copyCheck(CommandProcess& p, Compared const& compared, std::vector<std::string> const& relPaths)
{
    return p.call("copy_check", {{"generation", compared.generation}, {"ids", idsOf(compared, relPaths)}, {"from", "left"}});
}

Json copyAcross(CommandProcess& p, Compared const& compared, std::vector<std::string> const& relPaths)
{
    return p.call("copy_across", {{"generation", compared.generation}, {"ids", idsOf(compared, relPaths)}, {"from", "left"}});
}

// Every entry below `root` with its size, by path: what a look must leave as it is.
std::vector<std::string> entriesBelow(std::string const& root)
{
    std::vector<std::string> out;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = std::filesystem::relative(entry.path(), root).string();
        out.push_back(rel + (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "/"));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string below(std::string const& folder, std::string const& name)
{
    return folder.empty() || name.empty() ? folder + name : folder + "/" + name;
}

Json line(Json id, std::string relPath, std::string reason)
{
    return {{"id", std::move(id)}, {"relPath", std::move(relPath)}, {"reason", std::move(reason)}};
}

}

// Two names a drive that ignores letter case takes for one: an item only on the left meeting the other
// spelling on the drive, the same inside a merged folder, and two spellings inside a folder the copy makes
// (and inside a folder it makes in there). On the exFAT drive the check names each spelling the copy then
// leaves out, with the copy's own sentence; on a drive that tells case apart it names nothing and the copy
// writes both.
TEST(CopyCheckThroughCommands, NamesTheSpellingsACaseBlindDriveCannotTakeAsTheCopyThenRefusesThem)
{
    // Two spellings of one name in `folder` (below the compared roots), and the item whose id the check
    // gives for the one it names.
    struct Spellings {
        std::string folder;
        std::string one;
        std::string other;
        std::string item;
    };
    struct Case {
        char const* name;
        char const* selected;
        std::vector<Spellings> spellings;
    };
    Case const cases[] = {
        {"only on the left, the drive holds the other spelling", "A.txt", {{"", "a.txt", "A.txt", "A.txt"}}},
        {"inside a merged folder", "d", {{"d", "a.txt", "A.txt", "d/A.txt"}}},
        {"inside a folder the copy makes, and one made inside it", "New",
            {{"New", "n.txt", "N.txt", "New"}, {"New/sub", "x.txt", "X.txt", "New"}}},
    };
    for (bool exfat : {true, false}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(exfat ? "exFAT: " : "a drive that tells case apart: ") + c.name);
            TempTree t;
            t.mkdir("R");
            std::unique_ptr<ExfatVolume> stick;
            if (exfat) {
                stick = std::make_unique<ExfatVolume>(t.path("R"));
                FOLDMATCH_REQUIRE_EXFAT(*stick);
            }
            t.write("L/a.txt", "left a");
            t.write("L/A.txt", "left A, another file");
            t.write("R/a.txt", "right a, older and longer");
            t.write("L/d/a.txt", "left d/a");
            t.write("L/d/A.txt", "left d/A, another file");
            t.write("R/d/a.txt", "right d/a, older and longer");
            t.write("L/New/n.txt", "lower");
            t.write("L/New/N.txt", "upper");
            t.write("L/New/sub/x.txt", "lower x");
            t.write("L/New/sub/X.txt", "upper x");
            CommandProcess p(t.path("log"));
            Compared compared = compareThrough(p, t.path("L"), t.path("R"));
            ASSERT_EQ(compared.items.at("A.txt")["status"], "onlyLeft");
            ASSERT_EQ(compared.items.at("a.txt")["status"], "different");

            std::vector<std::string> before = entriesBelow(t.path("R"));
            Json checked = copyCheck(p, compared, {c.selected});
            ASSERT_TRUE(checked.contains("ok")) << checked.dump();
            EXPECT_EQ(entriesBelow(t.path("R")), before) << "the check wrote on the target";

            Json copied = copyAcross(p, compared, {c.selected});
            ASSERT_TRUE(copied.contains("ok")) << copied.dump();
            // What the copy left out, found on the drive: where only one spelling arrived, the other.
            Json expected = Json::array();
            for (Spellings const& s : c.spellings) {
                std::vector<std::string> names = namesIn(t.path(below("R", s.folder)));
                bool one = std::find(names.begin(), names.end(), s.one) != names.end();
                bool other = std::find(names.begin(), names.end(), s.other) != names.end();
                ASSERT_TRUE(one || other) << s.folder;
                if (one && other)
                    continue;
                std::string const& kept = one ? s.one : s.other;
                std::string const& left = one ? s.other : s.one;
                expected.push_back(line(compared.items.at(s.item)["id"], below(s.folder, left),
                    messages::fillIn(messages::SPELLED_OTHERWISE, {t.path(below(below("R", s.folder), left)), kept, left, kept})));
            }
            EXPECT_EQ(expected.size(), exfat ? c.spellings.size() : 0u) << "the drive did not behave as expected";
            EXPECT_EQ(checked["ok"], expected);
            if (expected.empty())
                EXPECT_TRUE(copied["ok"]["error"].is_null()) << copied.dump();
            else
                EXPECT_EQ(copied["ok"]["error"], PREFIX + expected[0]["reason"].get<std::string>());
        }
    }
}

// On a drive without a trash (/dev/shm) the copy replaces nothing: the check names each file it would
// replace, selected or inside a merged folder, and leaves out new files and files found the same.
TEST(CopyCheckThroughCommands, NamesEachFileToReplaceOnADriveWithoutATrash)
{
    TempTree t("/dev/shm");
    std::int64_t const then = 1'600'000'000'000;
    t.write("L/x.txt", "new x");
    t.write("R/x.txt", "old x, longer");
    t.write("L/d/y.txt", "new y");
    t.write("R/d/y.txt", "old y, longer");
    t.write("L/d/same.txt", "same", then);
    t.write("R/d/same.txt", "same", then);
    t.write("L/d/new.txt", "only left");
    t.write("L/n.txt", "only left");
    t.mkdir("log");
    CommandProcess p(t.path("log"));
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    std::vector<std::string> const selected{"x.txt", "d", "n.txt"};

    std::vector<std::string> before = entriesBelow(t.path("R"));
    Json checked = copyCheck(p, compared, selected);
    ASSERT_TRUE(checked.contains("ok")) << checked.dump();
    EXPECT_EQ(entriesBelow(t.path("R")), before) << "the check wrote on the target";
    std::string const x = messages::fillIn(messages::NO_TRASH_FOR_REPLACED, t.path("R/x.txt"));
    std::string const y = messages::fillIn(messages::NO_TRASH_FOR_REPLACED, t.path("R/d/y.txt"));
    // In the order the copy meets them, folders before files as the comparison lists them.
    EXPECT_EQ(checked["ok"], Json::array({line(compared.items.at("d/y.txt")["id"], "d/y.txt", y),
                                 line(compared.items.at("x.txt")["id"], "x.txt", x)}));

    Json stale = p.call("copy_check", {{"generation", compared.generation + 1}, {"ids", idsOf(compared, selected)}, {"from", "left"}});
    EXPECT_EQ(stale["error"], "STALE") << stale.dump();

    Json copied = copyAcross(p, compared, selected);
    ASSERT_TRUE(copied.contains("ok")) << copied.dump();
    EXPECT_EQ(copied["ok"]["error"], PREFIX + y);
    EXPECT_EQ(readFile(t.path("R/x.txt")), "old x, longer");
    EXPECT_EQ(readFile(t.path("R/d/y.txt")), "old y, longer");
    EXPECT_EQ(readFile(t.path("R/n.txt")), "only left");
    EXPECT_EQ(readFile(t.path("R/d/new.txt")), "only left");
}

}
