// delete_items through the real `foldmatch-cli --commands`, on real trees, mounts and the test trash.
#include "support/command_process.h"
#include "support/mounts.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace foldmatch::test {

namespace {

class DeleteSession {
public:
    explicit DeleteSession(TempTree& t) : m_tree(t), m_process(t.path("log")) {}

    // Compares L and R; the items of the whole tree by relPath.
    std::map<std::string, Json> compare()
    {
        Compared compared = compareThrough(m_process, m_tree.path("L"), m_tree.path("R"));
        EXPECT_EQ(compared.generation, 1u);
        m_logMark = logLines().size();
        return compared.items;
    }

    // Sends delete_items and answers its reply line; action-progress events are passed to `onEvent`.
    Json remove(std::vector<std::uint32_t> const& ids, bool permanent, std::function<void(Json const&)> const& onEvent = {})
    {
        int id = ++m_id;
        m_process.send(request(id, "delete_items", {{"generation", 1}, {"ids", ids}, {"side", "left"}, {"permanent", permanent}}));
        // Replies to other requests sent meanwhile (cancel_action) are passed over.
        for (;;) {
            Json line = m_process.next();
            if (line.is_null() || (line.contains("id") && line["id"] == id))
                return line;
            if (line.contains("event") && onEvent)
                onEvent(line);
        }
    }

    void send(std::string const& cmd, Json args) { m_process.send(request(++m_id, cmd, std::move(args))); }
    Json next() { return m_process.next(); }

    // Log lines since the comparison, without their time stamps.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(m_tree.path("log/Foldmatch/foldmatch.log")));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (n++ >= m_logMark)
                out.push_back(line.size() > 20 ? line.substr(20) : line);
        return out;
    }

private:
    TempTree& m_tree;
    CommandProcess m_process;
    int m_id = 100;
    std::size_t m_logMark = 0;
};

std::uint32_t idOf(std::map<std::string, Json> const& all, std::string const& rel) { return all.at(rel)["id"].get<std::uint32_t>(); }

}

// Mount points inside a deleted folder, compared or not, are never reached behind; the failure names
// the mount point and the rest goes.
TEST(DeleteCommand, PermanentDeleteNeverReachesBehindAMount)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.write("outside/keep.txt", "outside");
    t.write("L/proj/a.txt", "a");
    t.mkdir("L/proj/bind");
    t.mkdir("L/proj/zero");
    t.mkdir("R");
    ScopedMount bind = ScopedMount::bind(t.path("outside"), t.path("L/proj/bind"));
    ScopedMount tmpfs = ScopedMount::tmpfs(t.path("L/proj/zero"));
    ASSERT_TRUE(bind.ok() && tmpfs.ok()) << bind.error() << tmpfs.error();
    t.write("L/proj/zero/on-tmpfs.txt", "t");
    DeleteSession s(t);
    auto all = s.compare();
    ASSERT_FALSE(all.contains("proj/bind")) << "the comparison lists a mount point";
    Json reply = s.remove({idOf(all, "proj")}, true);
    std::string error = reply["ok"]["error"].get<std::string>();
    // The first of the two mount points the listing met is named.
    EXPECT_TRUE(error == "Could not delete everything: " + t.path("L/proj/bind") + ": Device or resource busy (os error 16)"
        || error == "Could not delete everything: " + t.path("L/proj/zero") + ": Device or resource busy (os error 16)")
        << error;
    EXPECT_EQ(readFile(t.path("outside/keep.txt")), "outside");
    EXPECT_EQ(readFile(t.path("L/proj/zero/on-tmpfs.txt")), "t");
    EXPECT_FALSE(exists(t.path("L/proj/a.txt")));
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"ERROR: delete permanently failed: " + error.substr(29)});
}

// An item gone since the comparison is skipped by a trash delete, not taken for a volume without a
// trash; one whose folder became a link fails alone and the link's target stays.
TEST(DeleteCommand, TrashDeleteSkipsVanishedItems)
{
    TempTree t;
    t.write("L/gone.txt", "g");
    t.write("L/kept.txt", "k");
    t.write("L/sub/x.txt", "x");
    t.write("elsewhere/x.txt", "must survive");
    t.mkdir("R");
    DeleteSession s(t);
    auto all = s.compare();
    ASSERT_EQ(::unlink(t.path("L/gone.txt").c_str()), 0);
    std::filesystem::remove_all(t.path("L/sub"));
    t.symlink(t.path("elsewhere"), "L/sub");
    std::filesystem::remove(TEST_TRASH.files() + "/kept.txt");
    Json reply = s.remove({idOf(all, "gone.txt"), idOf(all, "kept.txt"), idOf(all, "sub/x.txt")}, false);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["done"], 2);
    EXPECT_EQ(reply["ok"]["skipped"], 1);
    EXPECT_EQ(reply["ok"]["aborted"], false);
    EXPECT_EQ(reply["ok"]["error"], "Could not delete everything: Cannot move " + t.path("L/sub/x.txt") + " to the trash: "
            + t.path("L/sub") + ": Not a directory (os error 20)");
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/kept.txt"), "k");
    EXPECT_EQ(readFile(t.path("elsewhere/x.txt")), "must survive");
}

// A compared root on a volume of its own (a tmpfs) uses that volume's trash, made as .Trash-$uid.
TEST(DeleteCommand, TrashDeleteUsesTheVolumesTrash)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.mkdir("L");
    t.mkdir("R");
    ScopedMount m = ScopedMount::tmpfs(t.path("L"));
    ASSERT_TRUE(m.ok()) << m.error();
    t.write("L/doc.txt", "d");
    DeleteSession s(t);
    auto all = s.compare();
    Json reply = s.remove({idOf(all, "doc.txt")}, false);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_TRUE(reply["ok"]["error"].is_null()) << reply.dump();
    std::string trash = t.path("L/.Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(readFile(trash + "/files/doc.txt"), "d");
    EXPECT_TRUE(readFile(trash + "/info/doc.txt.trashinfo").find("\nPath=doc.txt\n") != std::string::npos);
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"deleted to recycle bin: " + t.path("L/doc.txt")});
}

// A name holding a line break cannot split its log line and forge another.
TEST(DeleteCommand, NamesWithLineBreaksStayOnTheirLogLine)
{
    TempTree t;
    std::string forged = "x\n2030-01-01 00:00:00 deleted permanently: \r/etc/passwd";
    t.write("L/" + forged, "x");
    t.mkdir("R");
    DeleteSession s(t);
    auto all = s.compare();
    Json reply = s.remove({idOf(all, forged)}, true);
    EXPECT_TRUE(reply["ok"]["error"].is_null()) << reply.dump();
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"deleted permanently: " + t.path("L/x\xEF\xBF\xBD" "2030-01-01 00:00:00 deleted permanently: \xEF\xBF\xBD/etc/passwd")});
}

// cancel_action during the delete of one large folder stops it inside that folder: aborted, and part of
// the folder is still there.
TEST(DeleteCommand, StopTakesEffectInsideOneLargeFolder)
{
    TempTree t;
    constexpr int FILES = 60000;
    t.mkdir("L/big");
    for (int i = 0; i < FILES; ++i)
        t.write("L/big/f" + std::to_string(i), "");
    t.mkdir("R");
    DeleteSession s(t);
    auto all = s.compare();
    bool sent = false;
    Json reply = s.remove({idOf(all, "big")}, true, [&](Json const& event) {
        if (!sent && event["payload"]["itemsTotal"].get<std::uint64_t>() > 0) {
            s.send("cancel_action", Json::object());
            sent = true;
        }
    });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(reply["ok"].is_object()) << reply.dump();
    EXPECT_EQ(reply["ok"]["aborted"], true);
    EXPECT_TRUE(reply["ok"]["error"].is_null());
    ASSERT_TRUE(exists(t.path("L/big")));
    EXPECT_FALSE(std::filesystem::is_empty(t.path("L/big")));
}

}

namespace foldmatch::test {

// On a volume without a trash: NO_RECYCLE_BIN, nothing deleted, and no_trash_items names the items the
// permanent-delete question is then about: those still there.
TEST(DeleteCommand, NoTrashItemsNamesTheItemsOnAVolumeWithoutATrash)
{
    TempTree shm("/dev/shm");
    shm.write("L/a.txt", "a");
    shm.write("L/b.txt", "b");
    shm.write("L/gone.txt", "g");
    shm.mkdir("R");
    shm.mkdir("log");
    DeleteSession s(shm);
    auto all = s.compare();
    ASSERT_EQ(::unlink(shm.path("L/gone.txt").c_str()), 0);
    std::vector<std::uint32_t> ids{idOf(all, "a.txt"), idOf(all, "b.txt"), idOf(all, "gone.txt")};
    Json reply = s.remove(ids, false);
    EXPECT_EQ(reply["error"], "NO_RECYCLE_BIN") << reply.dump();
    EXPECT_EQ(readFile(shm.path("L/a.txt")), "a");
    s.send("no_trash_items", {{"generation", 1}, {"ids", ids}, {"side", "left"}});
    EXPECT_EQ(s.next()["ok"], Json({ids[0], ids[1]}));
}

}

namespace foldmatch::test {

// A folder goes (to the trash or for good) only while it holds just what the comparison showed: a file
// written into it since, one changed, one gone, or (to the trash) a mount point met inside leaves the
// whole folder where it is, reported; the other items go on.
TEST(DeleteCommand, AFolderWithAnythingNewOrChangedSinceStays)
{
    struct Case {
        char const* name;
        bool permanent;
        std::function<void(TempTree&)> change;
        char const* named; // what the failure names, below L
        bool mountText;
    };
    Case const cases[] = {
        {"a file added, to the trash", false, [](TempTree& t) { t.write("L/proj/deep/new.txt", "new"); }, "proj/deep/new.txt", false},
        {"a file added, for good", true, [](TempTree& t) { t.write("L/proj/deep/new.txt", "new"); }, "proj/deep/new.txt", false},
        {"a file changed", false, [](TempTree& t) { t.write("L/proj/a.txt", "longer than before"); }, "proj/a.txt", false},
        {"a file gone", true, [](TempTree& t) { std::filesystem::remove(t.path("L/proj/deep/b.txt")); }, "proj/deep/b.txt", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("L/proj/a.txt", "a");
        t.write("L/proj/deep/b.txt", "b");
        t.write("L/other.txt", "o");
        t.mkdir("R");
        DeleteSession s(t);
        auto all = s.compare();
        c.change(t);
        Json reply = s.remove({idOf(all, "proj"), idOf(all, "other.txt")}, c.permanent);
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        EXPECT_EQ(reply["ok"]["error"], "Could not delete everything: " + t.path(std::string("L/") + c.named) + ": changed since the comparison");
        EXPECT_TRUE(std::filesystem::exists(t.path("L/proj/a.txt")));
        EXPECT_FALSE(std::filesystem::exists(t.path("L/other.txt")));
    }
}

TEST(DeleteCommand, TheTrashNeverTakesInAMountPoint)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.write("L/proj/a.txt", "a");
    t.mkdir("L/proj/mnt");
    t.mkdir("R");
    DeleteSession s(t);
    auto all = s.compare();
    ScopedMount mounted = ScopedMount::tmpfs(t.path("L/proj/mnt"));
    ASSERT_TRUE(mounted.ok()) << mounted.error();
    t.write("L/proj/mnt/on-the-other-volume.txt", "keep");
    Json reply = s.remove({idOf(all, "proj")}, false);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply["ok"]["error"], "Could not delete everything: " + t.path("L/proj") + ": holds the mount point "
            + t.path("L/proj/mnt") + ", which must not go with it; nothing was moved or deleted");
    EXPECT_EQ(readFile(t.path("L/proj/mnt/on-the-other-volume.txt")), "keep");
    EXPECT_TRUE(std::filesystem::exists(t.path("L/proj/a.txt")));
}

}

namespace foldmatch::test {

// A folder against a file of the same name is not walked into: what it holds was never compared, and a
// delete of the folder around it goes as before.
TEST(DeleteCommand, AFolderHoldingAFolderAgainstAFileStillGoes)
{
    for (bool permanent : {false, true}) {
        SCOPED_TRACE(permanent ? "for good" : "to the trash");
        TempTree t;
        t.write("L/proj/x/inside.txt", "i");
        t.write("L/proj/a.txt", "a");
        t.write("R/proj/x", "a file on the right");
        DeleteSession s(t);
        auto all = s.compare();
        Json reply = s.remove({idOf(all, "proj")}, permanent);
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        EXPECT_TRUE(reply["ok"]["error"].is_null()) << reply.dump();
        EXPECT_FALSE(std::filesystem::exists(t.path("L/proj")));
    }
}

}
