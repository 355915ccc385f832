#include "platform/desktop/trash.h"
#include "support/mounts.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace foldmatch::test {

namespace {

std::string uidText() { return std::to_string(::geteuid()); }

std::string infoFolderOf(std::string const& files) { return files.substr(0, files.size() - 5) + "info"; }

// "Path=" and "DeletionDate=" of an info file, checked for the layout file managers read.
std::string infoPath(std::string const& infoFile)
{
    std::string text = readFile(infoFile);
    std::smatch m;
    static std::regex const layout(R"(\[Trash Info\]\nPath=([^\n]*)\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
    EXPECT_TRUE(std::regex_match(text, m, layout)) << infoFile << ":\n" << text;
    return m.size() > 1 ? m[1].str() : std::string();
}

mode_t modeOf(std::string const& path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

}

// The home trash: the info file first, with the original path percent-encoded; a name already taken in
// the trash gets a number, and an entry left in files/ without its info is never overwritten.
TEST(Trash, HomeTrashWritesInfoAndNumbersTakenNames)
{
    TempTree t;
    std::string name = "a b%\n\xE9.txt";
    t.write("root/one/" + name, "first");
    t.write("root/two/" + name, "second");
    t.write("root/three/" + name, "third");
    std::string files = TEST_TRASH.files();
    std::string info = infoFolderOf(files);
    std::filesystem::remove_all(files + "/" + name);
    std::filesystem::remove_all(files + "/" + name + ".2");
    std::filesystem::remove_all(files + "/" + name + ".3");
    for (auto const* n : {"", ".2", ".3"})
        std::filesystem::remove(info + "/" + name + n + ".trashinfo");

    ASSERT_TRUE(platform::trashItem(t.path("root"), t.path("root/one/" + name)).ok());
    ASSERT_TRUE(platform::trashItem(t.path("root"), t.path("root/two/" + name)).ok());
    EXPECT_EQ(readFile(files + "/" + name), "first");
    EXPECT_EQ(readFile(files + "/" + name + ".2"), "second");
    EXPECT_EQ(infoPath(info + "/" + name + ".trashinfo"), t.path("root/one") + "/a%20b%25%0A%E9.txt");
    EXPECT_EQ(infoPath(info + "/" + name + ".2.trashinfo"), t.path("root/two") + "/a%20b%25%0A%E9.txt");
    EXPECT_EQ(modeOf(files) & 07777, 0700u);

    // files/ holds ".3" without an info file: the rename refuses to replace it, its info file is taken
    // back, and the next number is used.
    ::mkdir((files + "/" + name + ".3").c_str(), 0700);
    ASSERT_TRUE(platform::trashItem(t.path("root"), t.path("root/three/" + name)).ok());
    EXPECT_FALSE(exists(info + "/" + name + ".3.trashinfo"));
    EXPECT_EQ(readFile(files + "/" + name + ".4"), "third");
    EXPECT_TRUE(exists(info + "/" + name + ".4.trashinfo"));
    EXPECT_FALSE(exists(t.path("root/three/" + name)));
}

// An item that is gone is told apart from a volume without a trash; so is one that can no longer be
// reached as it was compared.
TEST(Trash, CheckTellsMissingFromNoTrash)
{
    TempTree t;
    TempTree shm("/dev/shm");
    t.write("root/here.txt", "h");
    t.write("root/sub/x.txt", "x");
    t.write("elsewhere/x.txt", "x");
    shm.write("root/a.txt", "a");
    struct Case {
        std::string root;
        std::string path;
        platform::TrashCheck check;
    };
    Case const cases[] = {
        {t.path("root"), t.path("root/here.txt"), platform::TrashCheck::Usable},
        {t.path("root"), t.path("root/gone.txt"), platform::TrashCheck::Missing},
        {t.path("root"), t.path("root/gone/x.txt"), platform::TrashCheck::Missing},
        {shm.path("root"), shm.path("root/a.txt"), platform::TrashCheck::NoTrash},
        {shm.path("root"), shm.path("root/gone.txt"), platform::TrashCheck::Missing},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::checkTrash(c.root, c.path), c.check);
    }
    std::filesystem::remove_all(t.path("root/sub"));
    t.symlink(t.path("elsewhere"), "root/sub");
    EXPECT_EQ(platform::checkTrash(t.path("root"), t.path("root/sub/x.txt")), platform::TrashCheck::Unreachable);
}

// On another volume the trash is $topdir/.Trash/$uid only when .Trash is a real folder with the sticky
// bit; else $topdir/.Trash-$uid, made 0700. Path= is relative to the volume's top there.
TEST(Trash, VolumeTrashOnAnotherFileSystem)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    enum class Shared { None, Sticky, NotSticky, Link };
    struct Case {
        char const* what;
        Shared shared;
        bool usesShared;
    };
    Case const cases[] = {
        {"no .Trash", Shared::None, false},
        {".Trash sticky", Shared::Sticky, true},
        {".Trash without the sticky bit", Shared::NotSticky, false},
        {".Trash a link to a sticky folder", Shared::Link, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.mkdir("vol");
        t.mkdir("sticky");
        t.chmod("sticky", 01777);
        ScopedMount m = ScopedMount::tmpfs(t.path("vol"));
        ASSERT_TRUE(m.ok()) << m.error();
        if (c.shared == Shared::Sticky || c.shared == Shared::NotSticky) {
            t.mkdir("vol/.Trash");
            t.chmod("vol/.Trash", c.shared == Shared::Sticky ? 01777 : 0777);
        } else if (c.shared == Shared::Link) {
            t.symlink(t.path("sticky"), "vol/.Trash");
        }
        t.write("vol/data/a.txt", "a");
        EXPECT_EQ(platform::checkTrash(t.path("vol"), t.path("vol/data/a.txt")), platform::TrashCheck::Usable);
        ASSERT_TRUE(platform::trashItem(t.path("vol"), t.path("vol/data/a.txt")).ok());
        EXPECT_FALSE(exists(t.path("vol/data/a.txt")));
        std::string trash = c.usesShared ? t.path("vol/.Trash/" + uidText()) : t.path("vol/.Trash-" + uidText());
        EXPECT_EQ(readFile(trash + "/files/a.txt"), "a");
        EXPECT_EQ(infoPath(trash + "/info/a.txt.trashinfo"), "data/a.txt");
        EXPECT_EQ(modeOf(trash) & 07777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(t.path("sticky"))) << "the trash went through a link";
        if (!c.usesShared && c.shared == Shared::NotSticky) {
            EXPECT_FALSE(exists(t.path("vol/.Trash/" + uidText())));
        }
    }
}

// A .Trash-$uid that is a link (or not ours) is never used: that volume has no trash, nothing moves.
TEST(Trash, VolumeTrashThatIsALinkIsRefused)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.mkdir("vol");
    t.mkdir("elsewhere");
    ScopedMount m = ScopedMount::tmpfs(t.path("vol"));
    ASSERT_TRUE(m.ok()) << m.error();
    t.write("vol/a.txt", "a");
    t.mkdir("vol/inner");
    t.symlink(t.path("vol/inner"), "vol/.Trash-" + uidText());
    EXPECT_EQ(platform::checkTrash(t.path("vol"), t.path("vol/a.txt")), platform::TrashCheck::NoTrash);
    auto trashed = platform::trashItem(t.path("vol"), t.path("vol/a.txt"));
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error().message, "Cannot move " + t.path("vol/a.txt") + " to the trash: this volume has no trash");
    EXPECT_EQ(readFile(t.path("vol/a.txt")), "a");
    EXPECT_TRUE(std::filesystem::is_empty(t.path("vol/inner")));
}

// A mount root cannot be moved into its parent's trash: refused before anything is written.
TEST(Trash, AMountPointIsNotMoved)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.write("root/m/x.txt", "under the mount point");
    ScopedMount m = ScopedMount::tmpfs(t.path("root/m"));
    ASSERT_TRUE(m.ok()) << m.error();
    t.write("root/m/y.txt", "on the tmpfs");
    auto trashed = platform::trashItem(t.path("root"), t.path("root/m"));
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error().code, EBUSY);
    EXPECT_EQ(readFile(t.path("root/m/y.txt")), "on the tmpfs");
    EXPECT_FALSE(exists(infoFolderOf(TEST_TRASH.files()) + "/m.trashinfo"));
}

}
