// `children` with a find by name: the listed children and the count, its generation rule, a pattern it
// cannot use, and a refresh that changes what the last find saw.

#include "command_fixture.h"

#include <string>

namespace foldmatch::test {

namespace {

class FindTest : public CommandTest {
protected:
    void SetUp() override
    {
        tree.write("L/docs/Readme.md", "a", 1'000'000);
        tree.write("R/docs/Readme.md", "bb", 1'000'000);
        tree.write("L/docs/notes.txt", "n", 1'000'000);
        tree.write("R/docs/notes.txt", "n", 1'000'000);
        tree.write("L/src/main.cpp", "m", 1'000'000);
        tree.write("R/src/readme/x.txt", "x", 1'000'000);
        tree.write("L/readme.txt", "r", 1'000'000);
        tree.write("R/readme.txt", "r", 1'000'000);
        ASSERT_EQ(compare(tree.path("L"), tree.path("R"))["generation"], 1);
    }

    // The listed names ('+' where the item holds more that is listed), then the count: "a b+ =3".
    std::string found(std::string const& name, int filter, std::uint64_t generation = 1, std::uint32_t id = 0)
    {
        Json page = ok("children", {{"generation", generation}, {"id", id}, {"filter", filter}, {"name", name}});
        std::string out;
        for (Json const& item : page["items"])
            out += item["name"].get<std::string>() + (item["hasChildren"].get<bool>() ? "+ " : " ");
        return out + "=" + page["matchCount"].dump();
    }

    std::uint32_t idOf(std::string const& name, std::string const& query)
    {
        Json page = ok("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"name", query}});
        for (Json const& item : page["items"])
            if (item["name"] == name)
                return item["id"].get<std::uint32_t>();
        ADD_FAILURE() << name << " not listed";
        return 0;
    }
};

TEST_F(FindTest, ListsMatchesAndTheFoldersHoldingThem)
{
    struct Case {
        std::string name;
        int filter;
        std::string expected;
    };
    Case const cases[] = {
        {"README", 15, "docs+ src+ readme.txt =3"},
        {"readme", 14, "docs+ src+ =2"},
        {"readme", 1, "readme.txt =1"},
        {"*.TXT", 15, "docs+ src+ readme.txt =3"},
        {"[m]ain.*", 15, "src+ =1"},
        {"nothing", 15, "=0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name + " / " + std::to_string(c.filter));
        EXPECT_EQ(found(c.name, c.filter), c.expected);
    }
    EXPECT_EQ(found("readme", 15, 1, idOf("docs", "readme")), "Readme.md =3");
    EXPECT_EQ(found("readme", 15, 1, idOf("src", "readme")), "readme =3");
    EXPECT_EQ(found("*.txt", 15, 1, idOf("src", "*.txt")), "readme+ =3");
}

// Without a name, or with an empty one, the page is the plain one and has no count.
TEST_F(FindTest, EmptyNameIsNoFind)
{
    Json plain = ok("children", {{"generation", 1}, {"id", 0}, {"filter", 15}});
    EXPECT_FALSE(plain.contains("matchCount"));
    for (Json name : {Json(""), Json(nullptr)})
        EXPECT_EQ(ok("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"name", name}}), plain) << name;
}

TEST_F(FindTest, RejectionsOfTheFind)
{
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"name", "*.[ch"}}),
        "The name pattern has a [ without its ]: end the set with ], or leave out the [.");
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"name", 7}}),
        "Command \"children\": argument \"name\" must be a string or null.");
    EXPECT_EQ(rejection("children", {{"generation", 2}, {"id", 0}, {"filter", 15}, {"name", "readme"}}), "STALE");
    compare(tree.path("L"), tree.path("R"));
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", 0}, {"filter", 15}, {"name", "readme"}}), "STALE");
    EXPECT_EQ(found("readme", 15, 2), "docs+ src+ readme.txt =3");
}

// The same find asked again after a refresh sees the tree as it is now, not the marks made before.
TEST_F(FindTest, RefreshDropsTheLastFind)
{
    EXPECT_EQ(found("fresh", 15), "=0");
    tree.write("L/docs/fresh.log", "f", 1'000'000);
    ok("refresh_folders", {{"generation", 1}, {"ids", Json::array()}});
    EXPECT_EQ(found("fresh", 15), "docs+ =1");
}

}

}
