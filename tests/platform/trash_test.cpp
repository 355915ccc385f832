#include "platform/desktop/trash.h"
#include "support/mounts.h"
#include "support/scoped_variable.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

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

// /run/media, where udisks2 mounts removable drives (/run/media/$USER/LABEL): made for a test where the
// system has none, and taken away again when the test left it empty.
class RunMedia {
public:
    RunMedia() : m_made(::mkdir(PATH, 0755) == 0) {}
    ~RunMedia()
    {
        if (m_made)
            ::rmdir(PATH);
    }
    RunMedia(RunMedia const&) = delete;
    RunMedia& operator=(RunMedia const&) = delete;
    static constexpr char const* PATH = "/run/media";

private:
    bool m_made;
};

std::string const NO_TRASH_TEXT = "to the trash: this volume has no trash";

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

// Removable drives, mounted by udisks2 under /run/media/$USER, get a trash of their own like any volume a
// user keeps files on. A read-only mount and a pseudo file system have none wherever they are mounted,
// even with a trash folder already there; nor have the system's own mount points.
TEST(Trash, WhichVolumesHaveATrash)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    RunMedia media;
    TempTree user(RunMedia::PATH); // stands for /run/media/$USER
    std::string const trashName = ".Trash-" + uidText();

    user.mkdir("DRIVE");
    ScopedMount drive = ScopedMount::tmpfs(user.path("DRIVE"));
    ASSERT_TRUE(drive.ok()) << drive.error();
    user.write("DRIVE/docs/a.txt", "a");
    EXPECT_EQ(platform::checkTrash(user.path("DRIVE"), user.path("DRIVE/docs/a.txt")), platform::TrashCheck::Usable);
    auto trashed = platform::trashItem(user.path("DRIVE"), user.path("DRIVE/docs/a.txt"));
    ASSERT_TRUE(trashed.ok()) << trashed.error().message;
    EXPECT_FALSE(exists(user.path("DRIVE/docs/a.txt")));
    EXPECT_EQ(readFile(user.path("DRIVE/" + trashName + "/files/a.txt")), "a");
    EXPECT_EQ(infoPath(user.path("DRIVE/" + trashName + "/info/a.txt.trashinfo")), "docs/a.txt");

    // A drive mounted read-only, holding a complete trash of ours from when it was writable.
    user.mkdir("READONLY");
    ScopedMount readOnly = ScopedMount::tmpfs(user.path("READONLY"));
    ASSERT_TRUE(readOnly.ok()) << readOnly.error();
    user.write("READONLY/a.txt", "a");
    user.mkdir("READONLY/" + trashName + "/files");
    user.mkdir("READONLY/" + trashName + "/info");
    ASSERT_EQ(readOnly.makeReadOnly(), "");
    // A pseudo file system whose root anyone may write, as a trash folder would need.
    user.mkdir("MQUEUE");
    ScopedMount queues = ScopedMount::fileSystem("mqueue", user.path("MQUEUE"));
    ASSERT_TRUE(queues.ok()) << queues.error();
    user.write("MQUEUE/queue", "");

    struct Case {
        std::string root;
        std::string path;
    };
    Case const noTrash[] = {
        {user.path("READONLY"), user.path("READONLY/a.txt")},
        {user.path("MQUEUE"), user.path("MQUEUE/queue")},
        {"/proc", "/proc/1/status"},
    };
    for (Case const& c : noTrash) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::checkTrash(c.root, c.path), platform::TrashCheck::NoTrash);
        auto refused = platform::trashItem(c.root, c.path);
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().message.ends_with(NO_TRASH_TEXT)) << refused.error().message;
        EXPECT_TRUE(exists(c.path));
    }
    EXPECT_FALSE(exists(user.path("MQUEUE/" + trashName)));
}

// The check looks inside the trash folder as the move does: where files/ or info/ is a link, not a
// folder or not ours, the trash is not offered, and nothing is followed or written through it. On
// another volume and in the home trash alike.
TEST(Trash, CheckRefusesATrashWhoseFilesOrInfoCannotBeUsed)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    enum class Fault { Link, File, NotOurs };
    struct Case {
        char const* what;
        char const* inner;
        Fault fault;
    };
    Case const cases[] = {
        {"files/ a link to a folder", "files", Fault::Link},
        {"info/ a link to a folder", "info", Fault::Link},
        {"files/ a file", "files", Fault::File},
        {"info/ a file", "info", Fault::File},
        {"files/ not ours", "files", Fault::NotOurs},
        {"info/ not ours", "info", Fault::NotOurs},
    };
    for (bool home : {false, true}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(home ? "home trash, " : "volume trash, ") + c.what);
            TempTree t;
            t.mkdir("vol");
            t.mkdir("elsewhere");
            std::optional<ScopedMount> volume;
            std::optional<ScopedVariable> data;
            std::string trash;
            if (home) {
                data.emplace("XDG_DATA_HOME", t.path("data"));
                trash = "data/Trash";
            } else {
                volume.emplace(ScopedMount::tmpfs(t.path("vol")));
                ASSERT_TRUE(volume->ok()) << volume->error();
                trash = "vol/.Trash-" + uidText();
            }
            t.write("vol/a.txt", "a");
            t.mkdir(trash + "/files");
            t.mkdir(trash + "/info");
            t.chmod(trash, 0700);
            std::string inner = trash + "/" + c.inner;
            if (c.fault == Fault::NotOurs) {
                ASSERT_EQ(::chown(t.path(inner).c_str(), 65534, 65534), 0);
            } else {
                std::filesystem::remove(t.path(inner));
                if (c.fault == Fault::Link)
                    t.symlink(t.path("elsewhere"), inner);
                else
                    t.write(inner, "");
            }

            EXPECT_EQ(platform::checkTrash(t.path("vol"), t.path("vol/a.txt")), platform::TrashCheck::NoTrash);
            EXPECT_FALSE(platform::trashItem(t.path("vol"), t.path("vol/a.txt")).ok());
            EXPECT_EQ(readFile(t.path("vol/a.txt")), "a");
            EXPECT_TRUE(std::filesystem::is_empty(t.path("elsewhere"))) << "the trash went through a link";
        }
    }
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
