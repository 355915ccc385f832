/*
 * Runs the commands against real folders and checks what they answer, what they refuse and what
 * state they leave behind. Most tests compare two small trees and then query the result by its
 * generation number, which a later comparison makes stale. Tests of cancelling and progress act
 * from the sink's event hook, which runs while the comparison is still working. The last groups
 * check the pieces beneath: reading launch arguments, storing results in order, starting tasks and
 * writing items as JSON.
 */
#include "command_fixture.h"
#include "support/project_version.h"
#include "support/unprivileged.h"

#include "commands/command_channel.h"
#include "commands/comparison_commands.h"
#include "commands/json_forms.h"
#include "commands/task_pool.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace foldmatch::test {

namespace {

// Two identical sparse files large enough that a content comparison of them runs for seconds; the
// hooks below stop it long before that.
void writeSlowPair(TempTree& t)
{
    for (char const* side : {"L", "R"}) {
        t.mkdir(side);
        std::string path = t.path(std::string(side) + "/big.bin");
#ifdef _WIN32
        HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // An ASSERT in a helper leaves the helper alone, so the calling test goes on even when the
        // pair could not be made.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;
        ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER size;
        // 64LL << 30 is 64 GiB. The file is marked sparse before it is extended, so that the size
        // does not take that much disk.
        size.QuadPart = 64LL << 30;
        EXPECT_TRUE(::SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(h));
        ::CloseHandle(h);
#else
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the file leaves a hole that reads as zeros. Both files are therefore equal,
        // and a content comparison finds no difference that would let it finish early.
        ASSERT_EQ(::ftruncate(fd, 64LL << 30), 0);
        ::close(fd);
#endif
    }
}

// The folder-path message with the example path each build shows.
std::string enterFullFolderPath(std::string_view side)
{
#ifdef _WIN32
    std::string_view const example = "D:\\Data";
#else
    std::string_view const example = "~/Documents";
#endif
    return "Enter a full " + std::string(side) + " folder path, for example " + std::string(example) + ".";
}

}

TEST_F(CommandTest, AppInfoAndLaunchPair)
{
    state.launchPair = {std::string("/data/left"), std::nullopt};
    Json info = ok("app_info");
    // The separator goes through Json before it is put into the expected text, because a backslash
    // has to appear escaped there.
    EXPECT_EQ(info.dump(), R"({"name":"Foldmatch","version":")" + std::string(PROJECT_VERSION)
            + R"(","copyright":"Copyright © 2026 The Foldmatch developers","pathSeparator":)"
            + Json(std::string(platform::PATH_SEPARATOR_TEXT)).dump() + "}");
    EXPECT_EQ(ok("app_info"), info);
    // The first call hands the pair over and empties it, so the second gets two nulls. The launch
    // folders are thus used once.
    EXPECT_EQ(ok("take_launch_pair").dump(), R"(["/data/left",null])");
    EXPECT_EQ(ok("take_launch_pair").dump(), "[null,null]");
}

TEST_F(CommandTest, GenerationRule)
{
    tree.write("L/a.txt", "aaa", 1'000'000);
    tree.write("R/a.txt", "aaa", 1'000'000);
    tree.write("L/only.txt", "x", 1'000'000);

    // Before the first comparison there is no result, so even the number the next comparison will
    // get is stale.
    for (std::uint64_t g : {0, 1})
        EXPECT_EQ(rejection("children", {{"generation", g}, {"id", 0}, {"filter", 15}}), "STALE") << g;
    EXPECT_EQ(rejection("report", {{"generation", 0}, {"filter", 15}}), "STALE");

    Json first = compare(tree.path("L"), tree.path("R"));
    EXPECT_EQ(first["generation"], 1);
    EXPECT_EQ(first["leftRoot"], tree.path("L"));
    EXPECT_EQ(first["root"]["summary"].dump(), R"({"same":1,"different":0,"onlyLeft":1,"onlyRight":0})");
    EXPECT_EQ(ok("children", {{"generation", 1}, {"id", 0}, {"filter", 15}})["items"].size(), 2u);

    Json second = compare(tree.path("L"), tree.path("R"), "content");
    EXPECT_EQ(second["generation"], 2);
    // Storing the second tree ends the first: generation 1 is refused although it was valid a
    // moment ago.
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", 0}, {"filter", 15}}), "STALE");
    // The header line is 62 characters long with its line break, so the check covers the column
    // titles and none of the rows.
    EXPECT_EQ(ok("report", {{"generation", 2}, {"filter", 4}}).get<std::string>().substr(0, 62),
        "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n");

    // A failed comparison consumes a number and stores nothing.
    EXPECT_EQ(rejection("start_compare", {{"left", tree.path("L")}, {"right", tree.path("L")}, {"mode", "quick"}, {"ignore", ""}}),
        "Left and right are the same folder.");
    EXPECT_EQ(ok("children", {{"generation", 2}, {"id", 0}, {"filter", 15}})["items"].size(), 2u);
    // The failed attempt drew number 3, so this one is 4, while generation 2 went on answering in
    // between.
    EXPECT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 4);
}

TEST_F(CommandTest, StartCompareMessagesInOrder)
{
    tree.mkdir("L/sub");
    tree.mkdir("R");
    struct Case {
        std::string left, right, message;
    };
    std::string missing = tree.path("nowhere");
    // When both sides are wrong, the left is named: with two empty paths the left text comes, and
    // with two missing folders the left one is reported. The nested pair is tried both ways round.
    // "L/../L/" has to be resolved before it can be seen to be the same folder as L.
    Case const cases[] = {
        {"", "", enterFullFolderPath("left")},
        {"relative/path", tree.path("R"), enterFullFolderPath("left")},
        {"-rf", tree.path("R"), enterFullFolderPath("left")},
        {tree.path("L"), "  \"\"  ", enterFullFolderPath("right")},
        // A NUL byte would cut the path short where the system reads it.
        {tree.path("L") + std::string("\0zz", 3), tree.path("R"), enterFullFolderPath("left")},
        {tree.path("L"), tree.path("R") + std::string(1, '\0'), enterFullFolderPath("right")},
        {missing, tree.path("nowhere2"), missing + " is not a folder or cannot be opened."},
        {tree.path("L"), tree.path("L/sub"), "One folder lies inside the other. Pick two separate folders."},
        {tree.path("L/sub"), tree.path("L"), "One folder lies inside the other. Pick two separate folders."},
        {tree.path("L"), tree.path("L/../L/"), "Left and right are the same folder."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        EXPECT_EQ(rejection("start_compare", {{"left", c.left}, {"right", c.right}, {"mode", "quick"}, {"ignore", ""}}), c.message);
        // A comparison refused for its paths must not leave the busy flag up, or no later one
        // could start.
        EXPECT_FALSE(state.busy->load());
    }
    // Quotes and white space around a path are not part of it.
    EXPECT_EQ(compare("  \"" + tree.path("L") + "\" ", tree.path("R"))["leftRoot"], tree.path("L"));
}

// The offset reaches the engine: it picks a position of the filtered, sorted children.
TEST_F(CommandTest, ChildrenFromAnOffset)
{
    for (char const* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        tree.write(std::string("L/") + name, name, 1'000'000);
    tree.write("R/b.txt", "b.txt", 1'000'000);
    ASSERT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 1);
    // Joins the names of a page and adds the moreCount after "+", so one string shows the order,
    // the content and what is left over.
    auto names = [&](Json args) {
        Json page = ok("children", args);
        std::string out;
        for (Json const& item : page["items"])
            out += item["name"].get<std::string>() + " ";
        return out + "+" + std::to_string(page["moreCount"].get<std::uint64_t>());
    };
    EXPECT_EQ(names({{"generation", 1}, {"id", 0}, {"filter", 15}}), "a.txt b.txt c.txt d.txt +0");
    // A null offset means the same as none.
    EXPECT_EQ(names({{"generation", 1}, {"id", 0}, {"filter", 15}, {"offset", nullptr}}), "a.txt b.txt c.txt d.txt +0");
    EXPECT_EQ(names({{"generation", 1}, {"id", 0}, {"filter", 15}, {"offset", 1}}), "b.txt c.txt d.txt +0");
    // Filter 4 keeps the items that exist on the left alone, a.txt, c.txt and d.txt. Offset 1 is
    // counted in that list and starts at c.txt, where b.txt no longer has a place.
    EXPECT_EQ(names({{"generation", 1}, {"id", 0}, {"filter", 4}, {"offset", 1}}), "c.txt d.txt +0");
    // An offset equal to the length of the filtered list gives an empty page, not an error.
    EXPECT_EQ(names({{"generation", 1}, {"id", 0}, {"filter", 4}, {"offset", 3}}), "+0");
    EXPECT_EQ(rejection("children", {{"generation", 2}, {"id", 0}, {"filter", 15}, {"offset", 1}}), "STALE");
}

// "sort" and "descending" reach the engine and the offset counts in the sorted list; without "sort" the
// order is the display order whatever "descending" says.
TEST_F(CommandTest, ChildrenSorted)
{
    // Left sizes are 3, 1 and 2 for a, b and c, and b.txt alone has a right side among them, so
    // each sort key gives an order that can be told apart.
    tree.write("L/a.txt", "aaa", 3'000'000);
    tree.write("L/b.txt", "b", 1'000'000);
    tree.write("R/b.txt", "bbbbb", 2'000'000);
    tree.write("L/c.txt", "cc", 2'000'000);
    tree.write("R/z/in.txt", "z", 1'000'000);
    ASSERT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 1);
    auto names = [&](Json extra) {
        Json args = {{"generation", 1}, {"id", 0}, {"filter", 15}};
        // Keys in extra are added to the common ones, and would replace a common one of the same
        // name.
        args.update(extra);
        Json page = ok("children", args);
        std::string out;
        for (Json const& item : page["items"])
            out += item["name"].get<std::string>() + " ";
        return out + "+" + std::to_string(page["moreCount"].get<std::uint64_t>());
    };
    struct Case {
        Json extra;
        std::string expected;
    };
    // The folder z stays first in either direction. By leftSize the files run b (1), c (2), a (3).
    // By rightSize descending b comes before a and c, which have no right side; by rightModified
    // ascending those two come before b, so a missing value ranks lowest. In descending leftSize,
    // offset 2 passes over z and a.txt.
    Case const cases[] = {
        {Json::object(), "z a.txt b.txt c.txt +0"},
        {{{"sort", nullptr}, {"descending", true}}, "z a.txt b.txt c.txt +0"},
        {{{"sort", "name"}, {"descending", true}}, "z c.txt b.txt a.txt +0"},
        {{{"sort", "name"}, {"descending", false}}, "z a.txt b.txt c.txt +0"},
        {{{"sort", "leftSize"}}, "z b.txt c.txt a.txt +0"},
        {{{"sort", "leftSize"}, {"descending", true}}, "z a.txt c.txt b.txt +0"},
        {{{"sort", "leftSize"}, {"descending", true}, {"offset", 2}}, "c.txt b.txt +0"},
        {{{"sort", "rightSize"}, {"descending", true}}, "z b.txt a.txt c.txt +0"},
        {{{"sort", "leftModified"}, {"descending", true}}, "z a.txt c.txt b.txt +0"},
        {{{"sort", "rightModified"}}, "z a.txt c.txt b.txt +0"},
        {{{"sort", "status"}, {"descending", nullptr}}, "z b.txt a.txt c.txt +0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        EXPECT_EQ(names(c.extra), c.expected);
    }
    // Sort names are matched exactly, so "Name" is refused and not read as "name".
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"sort", "Name"}}),
        "Command \"children\": argument \"sort\" must be \"name\", \"leftSize\", \"rightSize\", \"leftModified\", "
        "\"rightModified\", \"status\" or null.");
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"descending", "yes"}}),
        "Command \"children\": argument \"descending\" must be true or false.");
}

TEST_F(CommandTest, ArgumentErrorsNameTheArgumentAndChangeNothing)
{
    struct Case {
        std::string command;
        Json args;
        std::string argument;
    };
    // The values sit just outside what is allowed: 256 is one above the largest filter, and
    // 4294967296 is 2^32, one above the largest 32-bit id. Others have the wrong type, are
    // missing, or differ in case, as "Quick" does.
    Case const cases[] = {
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 256}}, "filter"},
        {"children", {{"generation", 1}, {"id", -1}, {"filter", 15}}, "id"},
        {"children", {{"generation", 1}, {"id", 1.5}, {"filter", 15}}, "id"},
        {"children", {{"generation", 1}, {"id", 4294967296ull}, {"filter", 15}}, "id"},
        {"children", {{"generation", -1}, {"id", 0}, {"filter", 15}}, "generation"},
        {"children", {{"generation", 1}, {"filter", 15}}, "id"},
        {"children", {{"generation", "1"}, {"id", 0}, {"filter", 15}}, "generation"},
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"offset", -1}}, "offset"},
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"offset", 2.5}}, "offset"},
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"offset", "5000"}}, "offset"},
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"sort", "size"}}, "sort"},
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"sort", 1}}, "sort"},
        {"children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"sort", "name"}, {"descending", 1}}, "descending"},
        {"report", {{"generation", 1}, {"filter", true}}, "filter"},
        {"refresh_folders", {{"generation", 1}, {"ids", {1, -2}}}, "ids"},
        {"refresh_folders", {{"generation", 1}, {"ids", 3}}, "ids"},
        {"start_compare", {{"left", "/a"}, {"right", "/b"}, {"mode", "Quick"}, {"ignore", ""}}, "mode"},
        {"start_compare", {{"left", 5}, {"right", "/b"}, {"mode", "quick"}, {"ignore", ""}}, "left"},
        {"start_compare", {{"left", "/a"}, {"right", "/b"}, {"mode", "quick"}}, "ignore"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        std::string message = rejection(c.command, c.args);
        EXPECT_NE(message.find("\"" + c.argument + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.command), std::string::npos) << message;
        // No comparison has been made, so a request with valid arguments would end in STALE.
        // Getting the argument's name back shows that arguments are judged before the generation.
        EXPECT_NE(message, "STALE");
        EXPECT_FALSE(state.busy->load());
        // A refused start_compare must not use up a generation number when its arguments could not
        // be read.
        EXPECT_EQ(state.generationCounter.load(), 0u);
    }
    EXPECT_EQ(rejection("frobnicate"), "Unknown command \"frobnicate\".");
    // Keys that are not arguments are ignored; an absent argument object is an empty one.
    EXPECT_EQ(rejection("children", {{"generation", 7}, {"id", 0}, {"filter", 15}, {"extra", "x"}}), "STALE");
    // A null in place of the arguments counts as no arguments, but an array is refused.
    EXPECT_TRUE(commands::InvokeCommand(state, sink, "app_info", Json(nullptr)).ok());
    EXPECT_FALSE(commands::InvokeCommand(state, sink, "app_info", Json::array()).ok());
}

// The page tells the four refusals apart from messages; a message that merely reads like one (an
// argument or a path named "STALE") must not become one.
TEST_F(CommandTest, RejectionsAreRefusalsOrMessages)
{
    tree.mkdir("L");
    tree.mkdir("R");
    compare(tree.path("L"), tree.path("R"));
    state.busy->store(true);
    auto busy = call("refresh_folders", {{"generation", 1}, {"ids", {0}}});
    // The flag is lowered before the first ASSERT, which could leave the test early, and before
    // the table, whose cases are to meet an idle state.
    state.busy->store(false);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().code(), commands::Refusal::Busy);
    EXPECT_EQ(busy.error().text(), "BUSY");

    struct Case {
        std::string command;
        Json args;
        std::optional<commands::Refusal> code;
        std::string text;
    };
    // The code is what tells a refusal from a message. A filter, a path and a command name that
    // all read "STALE" must come back with no code, while a real stale generation has both the
    // code and the text.
    Case const cases[] = {
        {"children", {{"generation", 2}, {"id", 0}, {"filter", 15}}, commands::Refusal::Stale, "STALE"},
#ifndef _WIN32
        // The Windows build refuses every file action before it looks at the generation.
        {"delete_items", {{"generation", 9}, {"ids", {1}}, {"side", "left"}, {"permanent", true}}, commands::Refusal::Stale, "STALE"},
#endif
        {"children", {{"generation", 1}, {"id", 0}, {"filter", "STALE"}}, std::nullopt,
            "Command \"children\": argument \"filter\" must be an integer from 0 to 255."},
        {"start_compare", {{"left", "STALE"}, {"right", "/b"}, {"mode", "quick"}, {"ignore", ""}}, std::nullopt,
            enterFullFolderPath("left")},
        {"STALE", {}, std::nullopt, "Unknown command \"STALE\"."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code(), c.code);
        EXPECT_EQ(result.error().text(), c.text);
    }
}

TEST_F(CommandTest, CancelWithNothingRunningChangesNothing)
{
    tree.write("L/a", "1");
    tree.write("R/a", "1");
    // The cancel is not remembered: the comparison that follows must run to its end.
    EXPECT_TRUE(ok("cancel_compare").is_null());
    EXPECT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 1);
}

TEST_F(CommandTest, BusyWhileComparingAndCancelEndsIt)
{
    tree.write("L/small.txt", "1");
    tree.write("R/small.txt", "1");
    writeSlowPair(tree);
    // This first comparison runs in quick mode, so it does not have to read through the two large
    // files.
    Json previous = compare(tree.path("L"), tree.path("R"));
    ASSERT_EQ(previous["generation"], 1);

    // On the first progress event, while the slow comparison runs, try everything that must wait.
    std::promise<std::vector<std::string>> seen;
    bool once = false;
    sink.onEvent = [&](Json const&) {
        // A promise accepts one value and a second set_value throws, so later events must return
        // at once.
        if (std::exchange(once, true))
            return;
        std::vector<std::string> answers;
        answers.push_back(rejection("start_compare", {{"left", tree.path("L")}, {"right", tree.path("R")}, {"mode", "quick"}, {"ignore", ""}}));
        // An empty left path gets its own message even during a comparison, so the paths are
        // looked at before the busy flag.
        answers.push_back(rejection("start_compare", {{"left", ""}, {"right", tree.path("R")}, {"mode", "quick"}, {"ignore", ""}}));
        answers.push_back(rejection("refresh_folders", {{"generation", 1}, {"ids", Json::array()}}));
        // Reading stays possible while a comparison runs: generation 1 still answers with its two
        // items, big.bin and small.txt.
        answers.push_back(std::to_string(ok("children", {{"generation", 1}, {"id", 0}, {"filter", 15}})["items"].size()));
        ok("cancel_compare");
        seen.set_value(answers);
    };
    // This call blocks until the hook's cancel_compare takes effect; without the cancel it would
    // go on reading the large files.
    EXPECT_EQ(rejection("start_compare", {{"left", tree.path("L")}, {"right", tree.path("R")}, {"mode", "content"}, {"ignore", ""}}), "CANCELLED");
    auto answers = seen.get_future().get();
    EXPECT_EQ(answers, (std::vector<std::string>{"BUSY", enterFullFolderPath("left"), "BUSY", "2"}));

    EXPECT_FALSE(state.busy->load());
    EXPECT_EQ(state.progress, nullptr);
    // The cancelled comparison had generation 2: it stored nothing, and the previous tree still answers.
    EXPECT_EQ(rejection("children", {{"generation", 2}, {"id", 0}, {"filter", 15}}), "STALE");
    EXPECT_EQ(ok("children", {{"generation", 1}, {"id", 0}, {"filter", 15}})["items"].size(), 2u);
    sink.onEvent = nullptr;
    // The cancelled comparison used up 2, and the start_compare calls refused from the hook used
    // up none, so the next number is 3.
    EXPECT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 3);
}

TEST_F(CommandTest, ProgressEventsStopWithTheReply)
{
    writeSlowPair(tree);
    // The counter is atomic because the hook runs on whichever thread emits the event.
    std::atomic<int> events{0};
    sink.onEvent = [&](Json const& payload) {
        // Let a few intervals pass before stopping, to see the counters move.
        if (++events == 3)
            ok("cancel_compare");
        EXPECT_EQ(payload.size(), 3u);
    };
    EXPECT_EQ(rejection("start_compare", {{"left", tree.path("L")}, {"right", tree.path("R")}, {"mode", "content"}, {"ignore", ""}}), "CANCELLED");
    // The count is taken at the reply and again after two progress intervals. A reporter still
    // running by then would have added an event.
    std::size_t atReply = sink.count();
    EXPECT_GE(atReply, 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * commands::PROGRESS_INTERVAL_MS));
    EXPECT_EQ(sink.count(), atReply);

    auto all = sink.events();
    std::uint64_t lastBytes = 0;
    for (auto const& [name, payload] : all) {
        EXPECT_EQ(name, "compare-progress");
        std::vector<std::string> keys;
        for (auto const& [key, value] : payload.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"entries", "bytesCompared", "current"}));
        // entries counts both sides: the one pair big.bin makes 2.
        EXPECT_EQ(payload["entries"], 2);
        // The byte count may stand still between two events but must not go back, or a progress
        // display would jump.
        EXPECT_GE(payload["bytesCompared"].get<std::uint64_t>(), lastBytes);
        lastBytes = payload["bytesCompared"].get<std::uint64_t>();
        EXPECT_EQ(payload["current"], tree.path("L"));
    }
    EXPECT_GT(lastBytes, 0u);
}

TEST_F(CommandTest, ShortComparisonReportsAtMostOnceWithFinalCounts)
{
    tree.write("L/a", "1");
    tree.write("R/a", "1");
    // Two entries with nothing to read are over at once, so the one event, if it comes at all,
    // must already carry the final numbers.
    compare(tree.path("L"), tree.path("R"));
    // One event, with the final counts; none when the comparison ended before the reporter started.
    ASSERT_LE(sink.count(), 1u);
    for (auto const& [name, payload] : sink.events())
        EXPECT_EQ(payload.dump(), R"({"entries":2,"bytesCompared":0,"current":)" + Json(tree.path("L")).dump() + "}");
}

}

namespace foldmatch::test {

TEST(LaunchPair, FirstTwoAcceptedFolderArgumentsWinAndTheRestAreReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "The table holds Linux folder arguments; the Windows rules have their own tables in windows_platform_test.cpp";
#endif
    using commands::SkipReason;
    struct Case {
        std::vector<char const*> args;
        std::string_view workingFolder;
        std::optional<std::string> left, right;
        std::vector<std::pair<std::string, SkipReason>> skipped;
    };
    // Arguments are judged in order and two are accepted. While a place is free, "" and "-x" are
    // skipped as no folder path; once /a and /b are taken, /c and rel are skipped as beyond two.
    // Quotes and outer spaces are removed, so "\" rel \"" in /w/ gives /w/rel. Climbing above the
    // top stops at the root: "../../.." from /a/b is "/".
    Case const cases[] = {
        {{}, "/w", std::nullopt, std::nullopt, {}},
        {{"/only"}, "/w", "/only", std::nullopt, {}},
        {{"--verbose", "/data/left", "\"/data/right\""}, "/w", "/data/left", "/data/right", {{"--verbose", SkipReason::NotAFolderPath}}},
        {{"", "/a", "-x", "/b", "/c", "rel"}, "/w", "/a", "/b",
            {{"", SkipReason::NotAFolderPath}, {"-x", SkipReason::NotAFolderPath}, {"/c", SkipReason::BeyondTwo}, {"rel", SkipReason::BeyondTwo}}},
        {{"  /spaced/ "}, "/w", "/spaced/", std::nullopt, {}},
        // Relative arguments name what they name in a shell started in the working folder.
        {{".", "../R"}, "/home/u/L", "/home/u/L", "/home/u/R", {}},
        {{"sub/dir/", "./x/./y"}, "/w", "/w/sub/dir", "/w/x/y", {}},
        {{"..", "../../.."}, "/a/b", "/a", "/", {}},
        {{"Data", "C:Data"}, "/", "/Data", "/C:Data", {}},
        {{"\" rel \"", "/abs"}, "/w/", "/w/rel", "/abs", {}},
        // A ".." after a named step may cross a link: the system resolves it, not the text.
        {{"link/../x"}, "/w", "/w/link/../x", std::nullopt, {}},
        // No working folder known: a relative argument cannot be placed.
        {{"rel", "/abs"}, "", "/abs", std::nullopt, {{"rel", SkipReason::NotAFolderPath}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.workingFolder) + " with " + std::to_string(c.args.size()) + " arguments"
            + (c.args.empty() ? "" : ", first " + std::string(c.args[0])));
        // The working folder is passed in as text, so the table can name folders that do not
        // exist.
        auto launch = commands::readLaunchPair(c.args, c.workingFolder);
        EXPECT_EQ(launch.pair.left, c.left);
        EXPECT_EQ(launch.pair.right, c.right);
        // The skipped arguments are turned into plain pairs so that the whole list, with its order
        // and reasons, can be compared at once.
        std::vector<std::pair<std::string, SkipReason>> skipped;
        for (auto const& s : launch.skipped)
            skipped.emplace_back(s.text, s.reason);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST(LaunchPair, SkippedArgumentLinesNameTheProgramAndTheArgument)
{
    EXPECT_EQ(commands::describeSkippedArgument("foldmatch", {"--verbose", commands::SkipReason::NotAFolderPath}),
        "foldmatch: skipped the argument \"--verbose\": not a folder path");
    EXPECT_EQ(commands::describeSkippedArgument("foldmatch-cli", {"/third", commands::SkipReason::BeyondTwo}),
        "foldmatch-cli: skipped the argument \"/third\": only two folders are compared");
}

}

namespace foldmatch::test {

TEST(StoreResult, AnOlderComparisonNeverReplacesANewerOne)
{
    // Two comparisons finish out of order: the busy flag is released before the tree is stored, so the
    // later one may store first.
    auto treeOf = [](std::string const& root) { return engine::ResultTree(root + "L", root + "R", {}); };
    commands::ResultSlot slot;
    EXPECT_TRUE(commands::storeResult(slot, commands::StoredResult{treeOf("/b/"), 2}));
    EXPECT_FALSE(commands::storeResult(slot, commands::StoredResult{treeOf("/a/"), 1}));
    // An equal generation is refused too: a tree is stored if its number is strictly higher than
    // the one in place.
    EXPECT_FALSE(commands::storeResult(slot, commands::StoredResult{treeOf("/c/"), 2}));
    ASSERT_TRUE(slot.stored.has_value());
    EXPECT_EQ(slot.stored->generation, 2u);
    EXPECT_EQ(slot.stored->tree.leftRoot(), "/b/L");
    // The refusals leave the slot usable, and a newer result still replaces the stored one.
    EXPECT_TRUE(commands::storeResult(slot, commands::StoredResult{treeOf("/d/"), 3}));
    EXPECT_EQ(slot.stored->tree.leftRoot(), "/d/L");
}

TEST_F(CommandTest, AComparisonThatFinishesLastDoesNotReplaceANewerTree)
{
    // As if comparison 4 had stored its tree while this one, drawn as 3, was still finishing.
    tree.write("L/a.txt", "a");
    tree.write("R/a.txt", "a");
    tree.write("newer/L/b.txt", "b");
    tree.write("newer/R/c.txt", "c");
    ASSERT_EQ(compare(tree.path("newer/L"), tree.path("newer/R"))["generation"], 1);
    commands::StoredResult newest;
    {
        // The inner block ends the access before the slot is given its new content further down.
        auto access = commands::currentResult(*state.result, 1);
        ASSERT_TRUE(access.ok());
        // The tree of generation 1 is moved out and put back as 4, which spares the test a second
        // comparison running at the same time.
        newest.tree = std::move(access.value()->tree);
    }
    newest.generation = 4;
    state.result->stored = std::move(newest);
    // With the counter at 2 the next comparison draws 3, a number below the stored 4.
    state.generationCounter = 2;

    // The late comparison still answers its caller with its own generation. It is the lookup
    // afterwards that is stale, since its tree was not stored.
    EXPECT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 3);
    EXPECT_EQ(rejection("children", {{"generation", 3}, {"id", 0}, {"filter", 15}}), "STALE");
    Json page = ok("children", {{"generation", 4}, {"id", 0}, {"filter", 15}});
    ASSERT_EQ(page["items"].size(), 2u);
    EXPECT_EQ(page["items"][0]["name"], "b.txt");
}

TEST(TaskPool, AThreadThatCannotStartIsNotCounted)
{
    int attempts = 0;
    // The pool is given its way of starting threads, so the test can make every start fail without
    // using up the system's threads.
    commands::TaskPool pool([&](std::function<void()>) {
        ++attempts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    bool ran = false;
    auto started = pool.spawn([&] { ran = true; });
    // The exception from the starter must come back as a failed result and not pass through spawn.
    // attempts then shows that the start is not tried again.
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().message.find("Resource temporarily unavailable"), std::string::npos) << started.error().message;
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(ran);
    // Would wait for ever if the failed task were still counted; so would the destructor.
    pool.waitIdle();
}

TEST_F(CommandTest, ATaskThatCannotStartIsRejected)
{
    // With this starter no task can run on another thread, which separates the commands that need
    // one from those answered directly.
    commands::CommandChannel channel(state, sink, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::vector<Result<std::string, commands::Rejection>> replies;
    channel.deliver(R"({"cmd": "report", "args": {"generation": 1, "filter": 15}})",
        [&](Result<std::string, commands::Rejection> r) { replies.push_back(std::move(r)); });
    channel.deliver(R"({"cmd": "app_info"})", [&](Result<std::string, commands::Rejection> r) { replies.push_back(std::move(r)); });
    channel.waitIdle();
    // Both messages must get a reply, the failed one too, or its sender would wait for ever.
    // app_info succeeds although no thread can be started, so it runs on the calling thread.
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_FALSE(replies[0].ok());
    EXPECT_TRUE(replies[0].error().text().starts_with("The command could not be started: ")) << replies[0].error().text();
    EXPECT_TRUE(replies[1].ok());
}

}

namespace foldmatch::test {

// "errorText" follows "error" on an item that could not be read and is absent on every other, so that
// those answers stay byte for byte as they were.
TEST(DiffNodeJson, ErrorTextOnlyWhereSomethingFailed)
{
    engine::DiffNode node;
    node.id = 4;
    node.name = "box";
    node.relPath = "a/box";
    // The fields are the time, the size and whether it is a folder, in that order; the expected
    // text below writes them the other way round.
    node.left = engine::EntryMeta{1'700'000'000'000, 7, true};
    node.status = engine::Status::OnlyLeft;
    node.summary.onlyLeft = 1;
    // The head stops right after "error": so that each case can add either false or true with its
    // errorText before the common tail.
    std::string const head = R"({"id":4,"name":"box","relPath":"a/box","left":{"isDir":true,"size":7,"modified":1700000000000},)"
                             R"("right":null,"status":"onlyLeft","newer":null,"error":)";
    std::string const tail = R"("summary":{"same":0,"different":0,"onlyLeft":1,"onlyRight":0},"hasChildren":false})";
    struct Case {
        engine::ItemError error;
        std::string text;
        std::string json;
    };
    Case const cases[] = {
        {{}, "", head + "false," + tail},
        {engine::ItemError::on(engine::Side::Left, EACCES), "The left folder could not be read: Permission denied",
            head + R"(true,"errorText":"The left folder could not be read: Permission denied",)" + tail},
        {engine::ItemError::on(engine::Side::Right, EIO), "The right folder could not be read: Input/output error",
            head + R"(true,"errorText":"The right folder could not be read: Input/output error",)" + tail},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // One node serves all cases, so error and errorText are both set each time and nothing
        // carries over from the case before.
        node.error = c.error;
        node.errorText = c.text;
        EXPECT_EQ(commands::dumpJson(commands::toJson(node)), c.json);
    }
}

// Through the commands: the item's answer and the report row both say which side could not be read.
TEST_F(CommandTest, UnreadableItemsSayWhichSideAndWhy)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes (unreadable files and folders) have no Windows counterpart, and the texts are Linux's errno texts";
#endif
    // For the root user permission bits do not stop reading, so the chmod calls below would have
    // no effect in a run as root.
    if (delegatedToUnprivilegedRun())
        return;
    constexpr std::int64_t T = 1'700'000'000'000;
    tree.write("L/locked/l.txt", "l", T);
    tree.write("R/locked/r.txt", "r", T);
    tree.write("L/same.txt", "s", T);
    tree.write("R/same.txt", "s", T);
    tree.write("L/file.bin", "bytes", T);
    tree.write("R/file.bin", "bytes", T);
    tree.chmod("L/locked", 0);
    // Size and time of file.bin are the same on both sides, so it is the reading of its content
    // that brings out the missing permission.
    tree.chmod("R/file.bin", 0);
    Json result = compare(tree.path("L"), tree.path("R"), "content");
    // An item that cannot be read further down does not mark the root itself as failed.
    EXPECT_EQ(result["root"]["error"], false);
    EXPECT_FALSE(result["root"].contains("errorText")) << result.dump();

    auto all = items(1);
    struct Case {
        char const* path;
        Json text; // null: no errorText key
    };
    // The left folder could not be listed, but the right one could, so locked/r.txt is still found
    // and carries no error of its own.
    Case const cases[] = {
        {"locked", "The left folder could not be read: Permission denied"},
        {"locked/r.txt", nullptr},
        {"file.bin", "The right file could not be read: Permission denied"},
        {"same.txt", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(all.contains(c.path));
        Json const& item = all.at(c.path);
        // The flag and the text must agree: an item has an errorText exactly when its error is
        // true.
        EXPECT_EQ(item["error"], !c.text.is_null());
        EXPECT_EQ(item.contains("errorText") ? item["errorText"] : Json(nullptr), c.text) << item.dump();
    }

    std::string report = ok("report", {{"generation", 1}, {"filter", 2}}).get<std::string>();
    std::size_t folderRow = report.find("unreadable\tlocked\t");
    ASSERT_NE(folderRow, std::string::npos) << report;
    // Cuts the one row out of the report, from its status up to the line break, so the checks
    // below cannot match text from another row.
    std::string line = report.substr(folderRow, report.find('\n', folderRow) - folderRow);
    // Six tabs make seven columns: the six of a plain report, from Status to Right modified, and
    // the error text at the end.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
    EXPECT_TRUE(line.ends_with("\tThe left folder could not be read: Permission denied")) << line;
    // The 5 is the left size of file.bin, the length of "bytes": an unreadable file still shows
    // the sizes that are known.
    EXPECT_NE(report.find("unreadable\tfile.bin\t5\t"), std::string::npos) << report;
    EXPECT_NE(report.find("\tThe right file could not be read: Permission denied\n"), std::string::npos) << report;
}

}
