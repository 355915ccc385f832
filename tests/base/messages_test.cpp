/*
 * Runs messages::fillIn over a table of texts and values and compares each result with the
 * expected string.
 */
#include "base/messages.h"

#include <gtest/gtest.h>

namespace foldmatch::test {

namespace {

TEST(FillIn, ValuesTakeTheMarksInOrderAndAreNotFilledAgain)
{
    struct Case {
        std::string_view text;
        std::vector<std::string_view> values;
        std::string_view expected;
    };
    // Counts need not match: a surplus value is dropped, and a mark without a value stays, so "{}
    // and {}" with "one" gives "one and {}".
    Case const cases[] = {
        {"Cannot move {} to the trash: {}", {"/a/b", "busy"}, "Cannot move /a/b to the trash: busy"},
        // A path that holds a mark keeps it: the reason goes to the text's own second mark.
        {"Cannot move {} to the trash: {}", {"/a/{}", "busy"}, "Cannot move /a/{} to the trash: busy"},
        {"{}{}", {"x", "y"}, "xy"},
        {"no marks", {"x"}, "no marks"},
        {"{} and {}", {"one"}, "one and {}"},
        {"{}", {}, "{}"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::string filled;
        // The default branch passes exactly two values, so a row with three would need its own
        // case.
        switch (c.values.size()) {
        case 0: filled = messages::fillIn(c.text, {}); break;
        case 1: filled = messages::fillIn(c.text, c.values[0]); break;
        default: filled = messages::fillIn(c.text, {c.values[0], c.values[1]}); break;
        }
        EXPECT_EQ(filled, c.expected);
    }
}

}

}
