/*
 * Checks that a quick comparison whose files are then read ends with the same verdicts as a
 * comparison by content. compare() gives a generation, verify_contents answers at once and reads
 * the pairs in the background, and the outcome arrives as events in the sink and as changed items
 * in the state. A test that looks at the outcome therefore calls waitForCheck() first. The tests
 * also disturb the check while it may be running, with a refresh, a stop or a new comparison, and
 * have to hold wherever that catches it.
 */
#include "commands/verify_commands.h"

#include "command_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace foldmatch::test {

namespace {

constexpr std::int64_t PACKAGE_TIME = 499'132'800'000; // 1985-10-26 00:00:00 UTC

class VerifyTest : public CommandTest {
protected:
    void SetUp() override
    {
        auto both = [&](std::string const& rel, std::string const& left, std::string const& right) {
            tree.write("L/" + rel, left, PACKAGE_TIME);
            tree.write("R/" + rel, right, PACKAGE_TIME);
        };
        // Both files of a pair have the same length and time, so a quick comparison calls all five
        // the same. Three differ in content: package.json, lib/b.js and dist/x.js. only.txt has no
        // partner to be read against, so the total is 5, not 6.
        both("package.json", "{\"v\":1}", "{\"v\":2}");
        both("lib/a.js", "same", "same");
        both("lib/b.js", "left", "rite");
        both("lib/deep/c.js", "ccc", "ccc");
        both("dist/x.js", "xx", "yy");
        tree.write("L/only.txt", "o", PACKAGE_TIME);
    }

    // The sink outlives no check: it is destroyed before the state.
    void TearDown() override { commands::endContentCheck(state, commands::StopFirst::Yes); }

    // The same call as in TearDown(), but the check may read to its end before this returns.
    void waitForCheck() { commands::endContentCheck(state, commands::StopFirst::No); }

    std::vector<Json> eventsNamed(std::string_view name)
    {
        std::vector<Json> out;
        for (auto const& [event, payload] : sink.events())
            if (event == name)
                out.push_back(payload);
        return out;
    }

    // Status and summary of every item, for comparing whole trees of two generations.
    std::map<std::string, std::string> verdicts(std::uint64_t generation)
    {
        std::map<std::string, std::string> out;
        // Keyed by path because ids belong to one comparison and need not match in another.
        for (auto const& [path, item] : items(generation))
            out[path] = item["status"].dump() + item["summary"].dump() + item["error"].dump();
        return out;
    }
};

TEST_F(VerifyTest, EndsWithContentModesVerdictsAndSaysWhatChanged)
{
    std::uint64_t generation = compare(tree.path("L"), tree.path("R"))["generation"];
    Json reply = ok("verify_contents", {{"generation", generation}});
    EXPECT_EQ(reply["total"], 5);
    EXPECT_TRUE(reply["sharedTime"].is_null()) << "too few files to say";
    waitForCheck();

    std::vector<Json> done = eventsNamed(commands::VERIFY_DONE_EVENT);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], Json({{"generation", generation}, {"checked", 5}, {"total", 5}, {"changed", 3}, {"stopped", false}}));
    EXPECT_EQ(sink.events().back().first, commands::VERIFY_DONE_EVENT) << "nothing after the end";
    std::vector<Json> progress = eventsNamed(commands::VERIFY_PROGRESS_EVENT);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["checked"], 5);

    // The ids may be spread over several events, so they are gathered. The set must hold just the
    // three files; folders whose counts changed with them are not listed.
    std::set<std::uint32_t> changed;
    Json lastRoot;
    for (Json const& event : eventsNamed(commands::VERIFY_CHANGED_EVENT)) {
        EXPECT_EQ(event["generation"], generation);
        for (Json const& id : event["ids"])
            changed.insert(id.get<std::uint32_t>());
        lastRoot = event["root"];
    }
    auto checked = items(generation);
    std::set<std::uint32_t> edited;
    for (char const* path : {"package.json", "lib/b.js", "dist/x.js"})
        edited.insert(checked.at(path)["id"].get<std::uint32_t>());
    EXPECT_EQ(changed, edited);
    // Only files are counted: lib/a.js and lib/deep/c.js are the same, and the folders lib,
    // lib/deep and dist add nothing of their own.
    EXPECT_EQ(lastRoot["summary"], Json({{"same", 2}, {"different", 3}, {"onlyLeft", 1}, {"onlyRight", 0}}));

    std::map<std::string, std::string> afterCheck = verdicts(generation);
    ok("refresh_folders", {{"generation", generation}, {"ids", Json::array({0})}});
    EXPECT_EQ(verdicts(generation), afterCheck) << "a refresh after the check walks as content mode";
    std::uint64_t content = compare(tree.path("L"), tree.path("R"), "content")["generation"];
    EXPECT_EQ(afterCheck, verdicts(content));
}

// A refresh while the check reads walks its folders again in quick mode, as new items: the check reads
// those too before the tree counts as content-compared, whenever the refresh comes.
TEST_F(VerifyTest, PairsARefreshWalkedAgainAreReadToo)
{
    for (int i = 0; i < 400; ++i) {
        std::string name = "many/f" + std::to_string(i);
        tree.write("L/" + name, "content", PACKAGE_TIME);
        // Odd files differ in letter case only, at equal length, so the quick walk sees 400 equal
        // pairs and reading finds 200 of them different.
        tree.write("R/" + name, i % 2 ? "CONTENT" : "content", PACKAGE_TIME);
    }
    std::uint64_t generation = compare(tree.path("L"), tree.path("R"))["generation"];
    std::uint32_t many = items(generation).at("many")["id"];
    ok("verify_contents", {{"generation", generation}});
    ok("refresh_folders", {{"generation", generation}, {"ids", Json::array({many})}});
    waitForCheck();
    std::vector<Json> done = eventsNamed(commands::VERIFY_DONE_EVENT);
    // The refresh must neither end the check early nor lead to a second end event.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["stopped"], false);
    std::map<std::string, std::string> checked = verdicts(generation);
    EXPECT_EQ(ok("verify_contents", {{"generation", generation}})["total"], 0) << "nothing is left unread";
    waitForCheck();
    EXPECT_EQ(checked.at("many"), "\"different\"{\"same\":200,\"different\":200,\"onlyLeft\":0,\"onlyRight\":0}false");
    std::uint64_t content = compare(tree.path("L"), tree.path("R"), "content")["generation"];
    EXPECT_EQ(checked, verdicts(content));
}

TEST_F(VerifyTest, StopLeavesAConsistentTreeAndOneEnd)
{
    for (char const* stop : {"cancel_verify", "cancel_compare"}) {
        SCOPED_TRACE(stop);
        std::uint64_t generation = compare(tree.path("L"), tree.path("R"))["generation"];
        // The sink keeps the events of the previous round, so only those from this index on belong
        // to this one.
        std::size_t before = sink.events().size();
        ok("verify_contents", {{"generation", generation}});
        EXPECT_TRUE(ok(stop).is_null());
        waitForCheck();
        auto events = sink.events();
        std::vector<Json> done;
        for (std::size_t i = before; i < events.size(); ++i)
            if (events[i].first == commands::VERIFY_DONE_EVENT)
                done.push_back(events[i].second);
        ASSERT_EQ(done.size(), 1u);
        // The check may finish before the stop reaches it, so either outcome is accepted as long
        // as it is consistent: 2 of 5 read means stopped, 5 of 5 means not stopped.
        EXPECT_EQ(done[0]["stopped"], done[0]["checked"] < done[0]["total"]);
        // Wherever it stopped, every folder's counts are its children's.
        auto all = items(generation);
        for (auto const& [path, item] : all) {
            if (!item["left"]["isDir"].get<bool>() || item["status"] == "onlyLeft")
                continue;
            Json sum = {{"same", 0}, {"different", 0}, {"onlyLeft", 0}, {"onlyRight", 0}};
            // Only direct children are added up. For lib that is lib/a.js, lib/b.js and lib/deep;
            // lib/deep/c.js has a further slash and is left out, since it is already in the counts
            // of lib/deep.
            for (auto const& [childPath, child] : all)
                if (childPath.rfind(path + "/", 0) == 0 && childPath.find('/', path.size() + 1) == std::string::npos)
                    for (char const* key : {"same", "different", "onlyLeft", "onlyRight"})
                        sum[key] = sum[key].get<int>() + child["summary"][key].get<int>();
            EXPECT_EQ(item["summary"], sum) << path;
        }
    }
}

TEST_F(VerifyTest, ANewComparisonDropsTheOldChecksVerdicts)
{
    std::uint64_t first = compare(tree.path("L"), tree.path("R"))["generation"];
    ok("verify_contents", {{"generation", first}});
    // Made while the first check may still be reading, so its late results must not reach the
    // items of the new generation.
    std::uint64_t second = compare(tree.path("L"), tree.path("R"))["generation"];
    waitForCheck();
    auto quick = items(second);
    for (char const* path : {"package.json", "lib/b.js", "dist/x.js"})
        EXPECT_EQ(quick.at(path)["status"], "same") << path << ": only a check of this generation may change it";
    for (Json const& event : eventsNamed(commands::VERIFY_CHANGED_EVENT))
        EXPECT_EQ(event["generation"], first);
    EXPECT_EQ(rejection("verify_contents", {{"generation", first}}), "STALE");
}

TEST_F(VerifyTest, NothingToReadAfterAContentComparison)
{
    std::uint64_t generation = compare(tree.path("L"), tree.path("R"), "content")["generation"];
    Json reply = ok("verify_contents", {{"generation", generation}});
    // With nothing to read the reply is the whole answer: no end event follows, so a caller must
    // not wait for one when total is 0.
    EXPECT_EQ(reply, Json({{"total", 0}, {"sharedTime", nullptr}}));
    waitForCheck();
    EXPECT_TRUE(eventsNamed(commands::VERIFY_DONE_EVENT).empty());
}

TEST_F(VerifyTest, ReplyNamesATimeMostFilesShare)
{
    for (int i = 0; i < 100; ++i) {
        std::string name = "many/f" + std::to_string(i);
        tree.write("L/" + name, "z", PACKAGE_TIME + 400);
        tree.write("R/" + name, "z", PACKAGE_TIME + 400);
    }
    std::uint64_t generation = compare(tree.path("L"), tree.path("R"))["generation"];
    Json reply = ok("verify_contents", {{"generation", generation}});
    // The 100 files at 400 ms past the second are reported together with the five pairs from
    // SetUp(), so times are grouped by whole seconds: 499'132'800'400 falls under 499'132'800'000.
    // only.txt has that time too but no partner, and is not among the 105.
    EXPECT_EQ(reply["sharedTime"], Json({{"modified", PACKAGE_TIME}, {"files", 105}, {"sameLooking", 105}}));
}

}

}
