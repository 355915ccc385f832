/*
 * Talks to the command mode as a separate process: requests go in as lines of JSON, and replies
 * come out with the id of their request, mixed with events that have none. The tests check that
 * other requests are answered while a comparison runs, that work in flight ends before the process
 * exits with 0, that actions needing a window are refused, and that a bad line costs only an error
 * reply. Reading goes on until next gives null, the end of the output.
 */
#include "base/messages.h"
#include "commands/command_channel.h"
#include "commands/json_forms.h"
#include "support/command_process.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program, so it is written out here.
extern char** environ;

namespace foldmatch::test {

using commands::Json;

TEST(StdioCommands, AnswersWhileAComparisonRunsAndCancelsIt)
{
    TempTree t;
    for (char const* side : {"L", "R"}) {
        t.mkdir(side);
        // The file is sparse: ftruncate sets its size to 64 GiB without writing data. Both sides
        // have equal sizes, so comparing by content has to read them, which takes long enough for
        // the cancel to arrive while little disk space is used.
        int fd = ::open(t.path(std::string(side) + "/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::ftruncate(fd, 64LL << 30), 0);
        ::close(fd);
    }
    CommandProcess p(t.path("log"));
    p.send(request(1, "start_compare", {{"left", t.path("L")}, {"right", t.path("R")}, {"mode", "content"}, {"ignore", ""}}));
    // Waiting for the first event makes sure that the comparison is running before the other
    // requests go out. One file on each side gives the two entries.
    Json first = p.next();
    ASSERT_EQ(first["event"], "compare-progress") << first.dump();
    EXPECT_EQ(first["payload"]["entries"], 2);

    // The first finished comparison gets generation 1, so 0 matches no result and the answer is
    // STALE.
    p.send(request(2, "children", {{"generation", 0}, {"id", 0}, {"filter", 15}}));
    p.send("this is not json");
    p.send(R"({"id": 3, "cmd": 7})");
    p.send(request(4, "no_such_command", Json::object()));
    p.send(request(5, "cancel_compare", Json::object()));

    std::map<int, Json> answers;
    Json line;
    // Counts events that arrive once request 1 has its reply. It must stay 0, as a client may drop
    // its progress display at that reply.
    int eventsAfterReply = 0;
    while (!(line = p.next()).is_null()) {
        if (line.contains("event")) {
            eventsAfterReply += answers.contains(1);
            continue;
        }
        // A line that is not JSON has no id to repeat, so its reply carries null; it is filed
        // under 0, an id no request here uses.
        answers[line["id"].is_null() ? 0 : line["id"].get<int>()] = line;
        // Five numbered replies and the one with a null id make six. The input is still open, so
        // the process does not end and the loop cannot wait for the end of the output.
        if (answers.size() == 6)
            break;
    }
    EXPECT_EQ(answers[2].dump(), R"({"id":2,"error":"STALE"})");
    EXPECT_EQ(answers[0].dump(), R"({"id":null,"error":"A request is a JSON object with a string \"cmd\"."})");
    EXPECT_EQ(answers[3].dump(), R"({"id":3,"error":"A request is a JSON object with a string \"cmd\"."})");
    EXPECT_EQ(answers[4].dump(), R"({"id":4,"error":"Unknown command \"no_such_command\"."})");
    EXPECT_EQ(answers[5].dump(), R"({"id":5,"ok":null})");
    EXPECT_EQ(answers[1].dump(), R"({"id":1,"error":"CANCELLED"})");

    // Closing the input ends the process, and reading to the end catches an event that was sent
    // late.
    p.closeInput();
    while (!(line = p.next()).is_null())
        eventsAfterReply += line.contains("event");
    EXPECT_EQ(eventsAfterReply, 0);
    EXPECT_EQ(p.wait(), 0);
}

TEST(StdioCommands, EndOfInputWaitsForRequestsInFlight)
{
    TempTree t;
    t.write("L/a.txt", "left");
    t.write("R/a.txt", "right");
    CommandProcess p(t.path("log"));
    p.send(request(1, "start_compare", {{"left", t.path("L")}, {"right", t.path("R")}, {"mode", "quick"}, {"ignore", ""}}));
    p.closeInput();
    Json line, answer;
    while (!(line = p.next()).is_null())
        if (line.contains("id"))
            answer = line;
    EXPECT_EQ(answer["ok"]["generation"], 1);
    EXPECT_EQ(answer["ok"]["root"]["summary"]["different"], 1);
    EXPECT_EQ(p.wait(), 0);
}

// A content check started before the end of input is work in flight too: its events come before the exit.
TEST(StdioCommands, EndOfInputWaitsForTheContentCheck)
{
    TempTree t;
    // Both texts have four bytes and both files the same time, so only reading them shows the
    // difference.
    t.write("L/a.txt", "left", 499'132'800'000);
    t.write("R/a.txt", "rite", 499'132'800'000);
    CommandProcess p(t.path("log"));
    p.send(request(1, "start_compare", {{"left", t.path("L")}, {"right", t.path("R")}, {"mode", "quick"}, {"ignore", ""}}));
    Json line;
    // An event has no id, so value gives null, which is not 1. The test for null comes first
    // because value throws on anything but an object.
    while (!(line = p.next()).is_null() && line.value("id", Json()) != 1) {
    }
    ASSERT_EQ(line["ok"]["root"]["summary"]["same"], 1) << "quick mode must be fooled";
    p.send(request(2, "verify_contents", {{"generation", 1}}));
    p.closeInput();
    Json answer, done;
    while (!(line = p.next()).is_null()) {
        if (line.value("id", Json()) == 2)
            answer = line;
        if (line.value("event", "") == "verify-done")
            done = line["payload"];
    }
    EXPECT_EQ(answer["ok"]["total"], 1);
    // The one pair that quick mode took for the same is checked and found to differ, so total,
    // checked and changed are all 1.
    EXPECT_EQ(done, Json({{"generation", 1}, {"checked", 1}, {"total", 1}, {"changed", 1}, {"stopped", false}}));
    EXPECT_EQ(p.wait(), 0);
}

TEST(StdioCommands, FileActionsWithoutAWindow)
{
    TempTree t;
    t.write("L/a.txt", "left only");
    t.mkdir("R");
    CommandProcess p(t.path("log"));
    p.send(request(1, "start_compare", {{"left", t.path("L")}, {"right", t.path("R")}, {"mode", "quick"}, {"ignore", ""}}));
    Json line;
    while ((line = p.next()).contains("event")) {
    }
    ASSERT_EQ(line["ok"]["generation"], 1) << line.dump();
    // The root has id 0, so a.txt, the only item, has id 1.
    p.send(request(2, "copy_across", {{"generation", 1}, {"ids", {1}}, {"from", "left"}}));
    std::vector<Json> progress;
    while ((line = p.next()).contains("event"))
        progress.push_back(line);
    EXPECT_EQ(line["ok"]["done"], 1) << line.dump();
    EXPECT_EQ(line["ok"]["root"]["summary"]["same"], 1);
    ASSERT_FALSE(progress.empty());
    // The text "left only" has nine bytes, and the last event must show them all as done.
    EXPECT_EQ(progress.back().dump(), R"({"event":"action-progress","payload":{"itemsDone":1,"itemsTotal":1,"bytesDone":9,"bytesTotal":9,"current":")"
            + t.path("L/a.txt") + R"("}})");

    // The refresh of the root gave the items new ids.
    p.send(request(6, "children", {{"generation", 1}, {"id", 0}, {"filter", 15}}));
    Json item = p.next()["ok"]["items"][0];
    ASSERT_EQ(item["status"], "same") << item.dump();
    p.send(request(3, "clipboard_items", {{"generation", 1}, {"ids", {item["id"]}}, {"side", "left"}, {"cut", true}}));
    EXPECT_EQ(p.next().dump(), R"({"id":3,"error":"The clipboard is busy or unavailable: there is no window in this mode"})");
    p.send(request(4, "pick_folder", {{"side", "right"}, {"current", t.path("R")}}));
    EXPECT_EQ(p.next().dump(), R"({"id":4,"error":"The folder picker could not be opened: there is no window in this mode"})");
    p.send(request(7, "clipboard_text", {{"text", "Status\tPath\n"}}));
    EXPECT_EQ(p.next().dump(), R"({"id":7,"error":"The clipboard is busy or unavailable: there is no window in this mode"})");
    // No action is running any more; a cancel then answers null like any other and is no error.
    p.send(request(5, "cancel_action", Json::object()));
    EXPECT_EQ(p.next().dump(), R"({"id":5,"ok":null})");
    p.closeInput();
    EXPECT_EQ(p.wait(), 0);
}

TEST(StdioCommands, ADeeplyNestedLineGetsAnErrorLineAndTheModeGoesOn)
{
    TempTree t;
    CommandProcess p(t.path("log"));
    std::string deep = std::string(60000, '[') + std::string(60000, ']');
    // The id stands before the deep part in this line and after it in the next. Both replies must
    // still carry their own id, so it has to be found although the arguments are refused.
    p.send(R"({"id": 7, "cmd": "refresh_folders", "args": {"generation": 1, "ids": )" + deep + "}}");
    p.send(R"({"cmd": "app_info", "args": )" + deep + R"(, "id": 8})");
    p.send(request(9, "app_info", Json::object()));
    p.closeInput();
    std::map<int, Json> answers;
    // Reading the id as a number throws on null, so a reply that lost its id fails the test here.
    for (Json line; !(line = p.next()).is_null();)
        answers[line["id"].get<int>()] = line;
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[7]["error"], messages::REQUEST_TOO_DEEP);
    EXPECT_EQ(answers[8]["error"], messages::REQUEST_TOO_DEEP);
    EXPECT_EQ(answers[9]["ok"]["name"], "Foldmatch");
    EXPECT_EQ(p.wait(), 0);
}

}
