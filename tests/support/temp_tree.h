/*
 * Builds throwaway folder trees for tests, with one class interface in two forms, Win32 and POSIX,
 * chosen at compile time. The constructor makes a uniquely named root, the helpers fill it, and
 * the destructor empties and removes it, ignoring errors. Helpers that take a relative path first
 * make sure the folders above its last component exist: the Windows form creates them by full
 * path, the POSIX form walks down and hands back an open parent folder for the *at() call that
 * follows. The root's name is the only state kept between calls.
 */
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace foldmatch::test {

// The Windows form of the tree below: a unique folder under the temporary folder, removed with
// everything in it when destroyed. Paths are relative to it, '/'-separated, UTF-8; every call takes the
// extended-length form, so long paths work. What Windows has no counterpart for (FIFOs, modes) fails.
class TempTree {
public:
    explicit TempTree(std::string const& base = {})
    {
        // The base is used as given; only the system's temporary folder, which ends in a
        // separator, is trimmed: "C:\Temp\" becomes "C:\Temp", so the name built below has a
        // single backslash before its last part.
        std::string parent = base;
        if (parent.empty()) {
            wchar_t buffer[MAX_PATH + 2];
            DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
            parent = narrow(std::wstring(buffer, n));
            while (!parent.empty() && (parent.back() == '\\' || parent.back() == '/'))
                parent.pop_back();
        }
        std::random_device random;
        // `m_root` stays empty until a folder was really created, which ends the loop. Only a name
        // already taken leads to another try; a different error, such as a missing parent, throws
        // at once.
        for (int attempt = 0; attempt < 100 && m_root.empty(); ++attempt) {
            std::string candidate = parent + "\\foldmatch-test-" + std::to_string(random());
            if (::CreateDirectoryW(wide(candidate).c_str(), nullptr))
                m_root = candidate;
            else if (::GetLastError() != ERROR_ALREADY_EXISTS)
                fail("CreateDirectory", candidate);
        }
        if (m_root.empty())
            fail("CreateDirectory", parent);
    }

    ~TempTree() { removeAll(wide(m_root)); }

    TempTree(TempTree const&) = delete;
    TempTree& operator=(TempTree const&) = delete;

    std::string const& root() const { return m_root; }

    std::string path(std::string_view rel = {}) const
    {
        if (rel.empty())
            return m_root;
        // "a/b" becomes the root followed by "\a\b". The slashes must go, because Windows does not
        // convert them in the extended-length form that `wide` produces.
        std::string out = m_root + "\\" + std::string(rel);
        for (char& c : out)
            if (c == '/')
                c = '\\';
        return out;
    }

    void write(std::string_view rel, std::string_view bytes, std::optional<std::int64_t> mtimeMs = std::nullopt)
    {
        makeParents(rel);
        HANDLE h = ::CreateFileW(wide(path(rel)).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_ALWAYS,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            fail("CreateFile", rel);
        DWORD written = 0;
        // Empty content needs no write call, since CREATE_ALWAYS has already left the file empty.
        // A short write counts as a failure.
        bool ok = bytes.empty() || (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
        // The time is set after the data, as a later write would move it again.
        if (ok && mtimeMs)
            ok = setTime(h, *mtimeMs);
        ::CloseHandle(h);
        if (!ok)
            fail("WriteFile", rel);
    }

    void mkdir(std::string_view rel)
    {
        makeParents(rel);
        if (!::CreateDirectoryW(wide(path(rel)).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            fail("CreateDirectory", rel);
    }

    void setMtime(std::string_view rel, std::int64_t ms)
    {
        // Backup semantics are what lets CreateFile open a folder, and the reparse-point flag
        // opens a link itself, so its own time changes and not its target's.
        HANDLE h = ::CreateFileW(wide(path(rel)).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            fail("CreateFile", rel);
        bool ok = setTime(h, ms);
        ::CloseHandle(h);
        if (!ok)
            fail("SetFileTime", rel);
    }

    // A symbolic link; a target that names an existing folder of the tree makes a folder link.
    void symlink(std::string_view target, std::string_view rel)
    {
        makeParents(rel);
        std::string t(target);
        for (char& c : t)
            if (c == '/')
                c = '\\';
        // Absolute means a leading backslash or a drive letter, as in "C:\x". Anything else is
        // looked up from the folder that will hold the link.
        bool absolute = t.starts_with("\\") || (t.size() > 1 && t[1] == ':');
        std::size_t slash = rel.rfind('/');
        std::string from = slash == std::string_view::npos ? m_root : path(rel.substr(0, slash));
        DWORD attributes = ::GetFileAttributesW(wide(absolute ? t : from + "\\" + t).c_str());
        // Windows fixes the kind of link when it is made. A target that does not exist yet gives a
        // file link, so create a target folder before the link to it.
        DWORD flags = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        if (!::CreateSymbolicLinkW(wide(path(rel)).c_str(), wide(t).c_str(), flags))
            fail("CreateSymbolicLink", rel);
    }

    void hardlink(std::string_view existing, std::string_view rel)
    {
        makeParents(rel);
        if (!::CreateHardLinkW(wide(path(rel)).c_str(), wide(path(existing)).c_str(), nullptr))
            fail("CreateHardLink", rel);
    }

    void mkfifo(std::string_view rel) { throw std::runtime_error("no FIFOs on Windows: " + std::string(rel)); }

    void chmod(std::string_view rel, unsigned) { throw std::runtime_error("no modes on Windows: " + std::string(rel)); }

private:
    static std::wstring wide(std::string_view utf8)
    {
        // UTF-16 never needs more units than UTF-8 needs bytes, so this buffer is large enough and
        // one conversion call will do.
        std::wstring out(utf8.size() + 8, L'\0');
        int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()));
        out.resize(static_cast<std::size_t>(n));
        // This test must come before the next one, because an extended path also starts with two
        // backslashes and would otherwise get a second prefix.
        if (out.starts_with(L"\\\\?\\"))
            return out;
        // A network path "\\server\share" becomes "\\?\UNC\server\share": its two leading
        // backslashes are dropped and the UNC form takes their place.
        if (out.starts_with(L"\\\\"))
            return L"\\\\?\\UNC\\" + out.substr(2);
        return L"\\\\?\\" + out;
    }

    static std::string narrow(std::wstring const& text)
    {
        // The first call only measures. The length is passed explicitly, so the count has no
        // terminating zero and fits the string exactly.
        int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
        return out;
    }

    [[noreturn]] static void fail(char const* what, std::string_view path)
    {
        throw std::runtime_error(std::string(what) + " " + std::string(path) + ": error " + std::to_string(::GetLastError()));
    }

    static bool setTime(HANDLE h, std::int64_t ms)
    {
        // FILETIME counts steps of 100 ns from 1601, so a millisecond is 10000 of them, and the
        // constant is the distance to 1970. An `ms` of 1 gives 116444736000010000.
        std::uint64_t ticks = static_cast<std::uint64_t>(ms * 10000 + 116444736000000000LL);
        FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        return ::SetFileTime(h, nullptr, nullptr, &time);
    }

    // The folders above the last component of `rel`.
    void makeParents(std::string_view rel) const
    {
        // For "a/b/c" this creates "a", then "a/b", and leaves "c" to the caller. A leading slash
        // is skipped, as there is no name before it.
        for (std::size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1)) {
            if (slash == 0)
                continue;
            if (!::CreateDirectoryW(wide(path(rel.substr(0, slash))).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                fail("CreateDirectory", rel);
        }
    }

    static void removeAll(std::wstring const& folder)
    {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = data.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                // The attributes are reset first because a read-only file cannot be deleted.
                std::wstring child = folder + L"\\" + name;
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                // A link is removed itself, never entered.
                bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
                // Three cases: a real folder is emptied and removed by the recursion, a link to a
                // folder needs RemoveDirectory although it is not entered, and everything else is
                // deleted as a file.
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link)
                    removeAll(child);
                else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ::RemoveDirectoryW(child.c_str());
                else
                    ::DeleteFileW(child.c_str());
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(folder.c_str());
    }

    std::string m_root;
};

}

#else

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace foldmatch::test {

// A unique folder under /tmp that anyone may traverse, removed with everything in it when destroyed.
// Paths are relative to it, '/'-separated, raw bytes. Every helper walks the path one component at a
// time with *at() calls, so paths longer than PATH_MAX work; failures throw std::runtime_error, which
// GoogleTest reports as a failure of the running test.
class TempTree {
public:
    // Under `base` (a folder of another file system, such as /dev/shm) when given, else /tmp.
    explicit TempTree(std::string const& base = "/tmp")
    {
        // mkdtemp replaces the six X in place, so `pattern` holds the real name afterwards and is
        // copied to `m_root` only then.
        std::string pattern = base + "/foldmatch-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            fail("mkdtemp", pattern);
        m_root = pattern;
        // mkdtemp makes it 0700; a test that drops privileges must still reach it.
        if (::chmod(m_root.c_str(), 0755) != 0)
            fail("chmod", m_root);
    }

    ~TempTree()
    {
        ::chmod(m_root.c_str(), 0700);
        // The root was made accessible just before, so a test that locked it with `chmod` does not
        // keep it from being opened here.
        int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        // From here the old descriptor must not be used: `removeContents` may have closed it and
        // returns another for the same folder, or -1.
        fd = removeContents(fd);
        if (fd >= 0)
            ::close(fd);
        ::rmdir(m_root.c_str());
    }

    TempTree(TempTree const&) = delete;
    TempTree& operator=(TempTree const&) = delete;

    std::string const& root() const { return m_root; }

    std::string path(std::string_view rel = {}) const
    {
        if (rel.empty())
            return m_root;
        return m_root + "/" + std::string(rel);
    }

    // Creates or replaces a regular file, and the folders above it.
    void write(std::string_view rel, std::string_view bytes, std::optional<std::int64_t> mtimeMs = std::nullopt)
    {
        // `dir` owns the open parent folder and keeps it open to the end of the function, so
        // `dir.fd` is valid for each call below, and it is closed on a throw too.
        auto [dir, name] = openParent(rel);
        // With O_NOFOLLOW a symbolic link at this name makes the call fail instead of overwriting
        // the link's target. The mode is subject to the umask and counts only for a new file.
        int fd = ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("open", rel);
        std::size_t done = 0;
        // write() may take fewer bytes than offered, so `done` moves on by what was taken and the
        // rest is offered again.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                fail("write", rel);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0)
            fail("close", rel);
        // This comes last because writing would set the modification time to now.
        if (mtimeMs)
            setTimeAt(dir.fd, name, *mtimeMs, rel);
    }

    // A folder and the folders above it; an existing folder is fine.
    void mkdir(std::string_view rel)
    {
        auto [dir, name] = openParent(rel);
        if (::mkdirat(dir.fd, name.c_str(), 0755) != 0 && errno != EEXIST)
            fail("mkdir", rel);
    }

    void setMtime(std::string_view rel, std::int64_t ms)
    {
        // Creating or removing an entry changes the time of its folder, so set a folder's time
        // after filling it.
        auto [dir, name] = openParent(rel);
        setTimeAt(dir.fd, name, ms, rel);
    }

    void symlink(std::string_view target, std::string_view rel)
    {
        auto [dir, name] = openParent(rel);
        // The target is stored as text and not checked, so a link may dangle. A relative target
        // counts from the link's own folder, not from the root.
        if (::symlinkat(std::string(target).c_str(), dir.fd, name.c_str()) != 0)
            fail("symlink", rel);
    }

    // Another name for the existing file `existing` (a hard link), and the folders above it.
    void hardlink(std::string_view existing, std::string_view rel)
    {
        auto [fromDir, fromName] = openParent(existing);
        auto [dir, name] = openParent(rel);
        if (::linkat(fromDir.fd, fromName.c_str(), dir.fd, name.c_str(), 0) != 0)
            fail("link", rel);
    }

    void mkfifo(std::string_view rel)
    {
        auto [dir, name] = openParent(rel);
        if (::mkfifoat(dir.fd, name.c_str(), 0644) != 0)
            fail("mkfifo", rel);
    }

    // The empty path is the tree's own folder.
    void chmod(std::string_view rel, mode_t mode)
    {
        if (rel.empty()) {
            if (::chmod(m_root.c_str(), mode) != 0)
                fail("chmod", m_root);
            return;
        }
        auto [dir, name] = openParent(rel);
        // Flag 0 follows a symbolic link, so the mode of its target changes. Unlike the modes
        // given at creation, this one is not cut by the umask.
        if (::fchmodat(dir.fd, name.c_str(), mode, 0) != 0)
            fail("chmod", rel);
    }

private:
    // Sole owner of a descriptor, with -1 for none. Moving from it leaves -1 behind, so a
    // descriptor is closed once.
    struct Fd {
        int fd = -1;
        explicit Fd(int f) : fd(f) {}
        Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
        Fd& operator=(Fd&& other) noexcept
        {
            std::swap(fd, other.fd);
            return *this;
        }
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    [[noreturn]] static void fail(char const* what, std::string_view path)
    {
        throw std::runtime_error(std::string(what) + " " + std::string(path) + ": " + std::strerror(errno));
    }

    // The folder holding the last component of `rel` (created as needed), and that component.
    std::pair<Fd, std::string> openParent(std::string_view rel) const
    {
        std::size_t lastSlash = rel.rfind('/');
        // The length test leaves room for the terminating zero. With a 26-byte root and a PATH_MAX
        // of 4096, the last slash may be at most at 4068. A path ending in a slash has no last
        // component and takes the walk below.
        if (lastSlash != std::string_view::npos && lastSlash + 1 < rel.size() && m_root.size() + 1 + lastSlash < PATH_MAX) {
            // The common case, a parent that exists and is short enough to open at once.
            Fd parent(::open(path(rel.substr(0, lastSlash)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (parent.fd >= 0)
                return {std::move(parent), std::string(rel.substr(lastSlash + 1))};
        }
        Fd dir(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0)
            fail("open", m_root);
        std::size_t start = 0;
        // For "a/b/c.txt" the loop creates and opens "a", then "b" inside it, and leaves "c.txt"
        // as the name. Empty components from doubled slashes are skipped.
        for (;;) {
            std::size_t slash = rel.find('/', start);
            if (slash == std::string_view::npos)
                break;
            std::string component(rel.substr(start, slash - start));
            start = slash + 1;
            if (component.empty())
                continue;
            // An existing entry is accepted here; if it is not a folder, the open that follows
            // fails.
            if (::mkdirat(dir.fd, component.c_str(), 0755) != 0 && errno != EEXIST)
                fail("mkdir", rel);
            Fd next(::openat(dir.fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (next.fd < 0)
                fail("open", rel);
            // The assignment swaps, so `next` now holds the upper folder and closes it at the end
            // of this round. No more than two folders are open during the walk.
            dir = std::move(next);
        }
        std::string name(rel.substr(start));
        // Reached for an empty path and for one that ends in a slash, such as "a/".
        if (name.empty())
            throw std::runtime_error("empty name in " + std::string(rel));
        return {std::move(dir), std::move(name)};
    }

    static void setTimeAt(int dirFd, std::string const& name, std::int64_t ms, std::string_view rel)
    {
        timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time as it is. For the modification time, 1500 ms becomes 1
        // second and 500000000 ns.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(ms / 1000);
        times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        if (::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            fail("utimensat", rel);
    }

    // Empties the folder open as `fd` and returns a descriptor of the same folder. Only the current
    // level stays open (the parent is reopened through ".."), so a tree thousands of levels deep needs
    // no more descriptors than a flat one.
    static int removeContents(int fd)
    {
        // The names are collected before anything is removed, because `fd` is closed and reopened
        // between entries and could not carry a running listing.
        std::vector<std::pair<std::string, unsigned char>> entries;
        // closedir() also closes the descriptor the listing was made from, so it gets a duplicate
        // and `fd` stays usable.
        if (int listFd = ::dup(fd); listFd >= 0) {
            if (DIR* dir = ::fdopendir(listFd)) {
                while (dirent* e = ::readdir(dir)) {
                    std::string_view n = e->d_name;
                    if (n != "." && n != "..")
                        entries.emplace_back(n, e->d_type);
                }
                ::closedir(dir);
            } else {
                ::close(listFd);
            }
        }
        for (auto const& [name, type] : entries) {
            bool isDir = type == DT_DIR;
            // Some file systems do not report a type in the listing. The entry is then examined
            // itself, so a link to a folder does not count as a folder.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                isDir = S_ISDIR(st.st_mode);
            }
            if (!isDir) {
                ::unlinkat(fd, name.c_str(), 0);
                continue;
            }
            // Tests lock folders with mode 000; open them again before going in.
            ::fchmodat(fd, name.c_str(), 0700, 0);
            int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // `fd` is still open at this point, so the remaining entries can still be removed.
            if (child < 0)
                continue;
            ::close(fd);
            // For "a/b": the root is closed once "a" is open, and "a" once "b" is open. On the way
            // back "a" is reopened from "b" through "..", "b" is removed from it, and the same is
            // done for the root.
            child = removeContents(child);
            fd = ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(child);
            // Without the parent's descriptor nothing more can be removed at this level. The
            // caller gets -1, its own ".." then fails too, and so the whole removal ends.
            if (fd < 0)
                return -1;
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        }
        return fd;
    }

    std::string m_root;
};

}

#endif
