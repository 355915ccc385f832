/*
 * Sends request texts through the command channel and checks the replies, both the JSON text of a
 * result and the exact wording of a rejection. A message passes in turn through the reading of the
 * JSON, the limit on its nesting, the judging of the arguments and the command itself, and the
 * tests stop it at each of these. The fixture turns the callback reply into a plain return value,
 * so a test reads as a sequence of calls. State, sink and file tree come from CommandTest.
 */
#include "command_fixture.h"
#include "support/project_version.h"

#include "base/messages.h"
#include "commands/command_channel.h"

#include <future>

namespace foldmatch::test {

namespace {

class ChannelTest : public CommandTest {
protected:
    // Delivers one message and waits for its reply, whichever thread it comes on.
    Result<std::string, commands::Rejection> send(std::string_view message)
    {
        // The callback refers to this local promise. That holds because the function does not
        // return before get() has the reply; a channel that never replied would hang the test
        // here.
        std::promise<Result<std::string, commands::Rejection>> reply;
        channel.deliver(message, [&reply](Result<std::string, commands::Rejection> r) { reply.set_value(std::move(r)); });
        return reply.get_future().get();
    }

    // Being a member of the derived class, the channel is destroyed before the state and the sink
    // it was given, which belong to the base.
    commands::CommandChannel channel{state, sink};
};

}

TEST_F(ChannelTest, RejectsWithTheExactTexts)
{
    struct Case {
        std::string message, rejection;
    };
    // The first four lack an object with a string "cmd" and share one text. The two children
    // requests differ in the filter: 15 is valid and leads on to STALE, while 256 is refused for
    // its range, so arguments are judged before the generation.
    Case const cases[] = {
        {"not json", "A request is a JSON object with a string \"cmd\"."},
        {R"(["app_info"])", "A request is a JSON object with a string \"cmd\"."},
        {R"({"cmd": 1})", "A request is a JSON object with a string \"cmd\"."},
        {R"({"args": {}})", "A request is a JSON object with a string \"cmd\"."},
        {R"({"cmd": "pick_folder", "args": {"side": "left"}})", "The folder picker could not be opened: there is no window in this mode"},
        {R"({"cmd": "children", "args": {"generation": 0, "id": 0, "filter": 15}})", "STALE"},
        {R"({"cmd": "children", "args": {"generation": 0, "id": 0, "filter": 256}})",
            "Command \"children\": argument \"filter\" must be an integer from 0 to 255."},
        {R"({"cmd": "report", "args": "x"})", "Command \"report\": arguments must be a JSON object."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        auto reply = send(c.message);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().text(), c.rejection);
    }
}

TEST_F(ChannelTest, ResultsArriveAsJsonText)
{
    tree.write("L/a.txt", "a");
    tree.write("R/a.txt", "a");
    auto info = send(R"({"cmd": "app_info"})");
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info.value().starts_with(R"({"name":"Foldmatch","version":")" + std::string(PROJECT_VERSION) + "\",")) << info.value();

    // Building the request as JSON and dumping it escapes whatever characters the temporary paths
    // contain, which pasting text together would not.
    Json request = {{"cmd", "start_compare"}, {"args", {{"left", tree.path("L")}, {"right", tree.path("R")}, {"mode", "quick"}, {"ignore", ""}}}};
    auto compared = send(request.dump());
    ASSERT_TRUE(compared.ok());
    Json result = Json::parse(compared.value());
    std::vector<std::string> keys;
    for (auto const& [key, value] : result.items())
        keys.push_back(key);
    // The reply is parsed again and its keys are read in order, so the order must survive both the
    // writing and the parsing.
    EXPECT_EQ(keys, (std::vector<std::string>{"generation", "root", "leftRoot", "rightRoot"}));
    EXPECT_EQ(result["root"]["status"], "same");
}

TEST_F(ChannelTest, DeeplyNestedRequestsAreRefusedAndTheChannelGoesOn)
{
    // Copying and writing nested JSON recurses once per level: 60,000 levels overflow the stack.
    auto nested = [](std::size_t depth) {
        return R"({"cmd": "refresh_folders", "args": {"generation": 1, "ids": )" + std::string(depth, '[')
            + std::string(depth, ']') + "}}";
    };
    // 60,000 levels would overflow the stack without the check. 200 levels would not, so their
    // refusal shows that there is a fixed cap, somewhere between 2 and 200.
    for (std::size_t depth : {std::size_t(60000), std::size_t(200)}) {
        SCOPED_TRACE(depth);
        auto reply = send(nested(depth));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().text(), messages::REQUEST_TOO_DEEP);
    }
    // Brackets inside strings are text, not nesting.
    auto quoted = send(R"({"cmd": "app_info", "args": {"note": ")" + std::string(500, '[') + R"("}})");
    EXPECT_TRUE(quoted.ok());
    // Nesting within the cap reaches the command, which judges the argument itself.
    auto shallow = send(nested(2));
    ASSERT_FALSE(shallow.ok());
    EXPECT_NE(shallow.error().text().find("\"ids\""), std::string::npos) << shallow.error().text();
    // The same channel must still answer after the refusals.
    EXPECT_TRUE(send(R"({"cmd": "app_info"})").ok());
}

}
