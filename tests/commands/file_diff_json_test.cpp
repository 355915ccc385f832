/*
 * Pins the exact JSON text made from a file diff, so a changed key order, a number turned into a
 * string or a null left out shows up as a failure. One test runs the real diff engine on short
 * contents, the other fills in a diff by hand.
 */
#include "commands/file_diff_json.h"

#include <gtest/gtest.h>

using namespace foldmatch;
using namespace foldmatch::commands;

// The whole answer as text: the keys in their order, numbers as JSON numbers, missing values as null.
TEST(FileDiffJson, KeysInOrderAndNulls)
{
    struct Case {
        std::string name, left, right, json;
    };
    // In the text case the first difference is byte 1, where \n meets \r, yet line "a" counts as
    // the same: line endings do not take part in the line comparison. The zero byte needs the
    // constructor with a length, since a plain literal would end there and give an empty string.
    // One binary side makes the whole answer binary, while the other side keeps its line count and
    // encoding.
    std::vector<Case> const cases = {
        {"text", "a\nb\n", "a\r\nc\r\n",
            R"({"binary":false,"firstDifference":1,)"
            R"("left":{"size":4,"lines":2,"encoding":"UTF-8","eol":"LF"},)"
            R"("right":{"size":6,"lines":2,"encoding":"UTF-8","eol":"CRLF"},)"
            R"("hunks":[{"leftStart":1,"leftCount":2,"rightStart":1,"rightCount":2,"lines":[)"
            R"({"kind":"same","text":"a","changes":[]},)"
            R"({"kind":"left","text":"b","changes":[[0,1]]},)"
            R"({"kind":"right","text":"c","changes":[[0,1]]}]}],"truncated":false})"},
        {"equal", "x", "x",
            R"({"binary":false,"firstDifference":null,)"
            R"("left":{"size":1,"lines":1,"encoding":"UTF-8","eol":"none"},)"
            R"("right":{"size":1,"lines":1,"encoding":"UTF-8","eol":"none"},"hunks":[],"truncated":false})"},
        {"binary", std::string("\0", 1), "caf\xE9",
            R"({"binary":true,"firstDifference":0,)"
            R"("left":{"size":1,"lines":null,"encoding":null,"eol":null},)"
            R"("right":{"size":4,"lines":1,"encoding":"Latin-1","eol":"none"},"hunks":[],"truncated":false})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto diff = engine::diffContents(c.left, c.right);
        ASSERT_TRUE(diff) << diff.error().message;
        EXPECT_EQ(dumpJson(toJson(diff.value())), c.json);
    }
}

TEST(FileDiffJson, TruncatedHasOnlySizesAndTheFirstDifference)
{
    // Built by hand, so no huge contents are needed. Fields left at their defaults must come out
    // as null. Offsets count from 0, so 70000000 is the last byte of the left side.
    engine::FileDiff diff;
    diff.truncated = true;
    diff.firstDifference = 70000000;
    diff.left.size = 70000001;
    diff.right.size = 80000000;
    EXPECT_EQ(dumpJson(toJson(diff)),
        R"({"binary":false,"firstDifference":70000000,)"
        R"("left":{"size":70000001,"lines":null,"encoding":null,"eol":null},)"
        R"("right":{"size":80000000,"lines":null,"encoding":null,"eol":null},"hunks":[],"truncated":true})");
}
