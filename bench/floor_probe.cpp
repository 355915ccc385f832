// foldmatch-floor-probe [--threads N] LEFT RIGHT: the least work the quick mode's walk can do, so that
// the quick mode has a floor to be measured against. It lists both trees with the same system calls as
// the walk (each folder reached from its parent as a path-only descriptor in one call, openat where the
// walk's openat2 also refuses links and mount points, opened again to be read, and one statx per entry
// without following links) on N threads (default: one per logical
// processor, as the walk's pool), sharing folders through one queue. No pairing, no case folding, no
// sorting, no result tree: whatever foldmatch-cli --mode quick spends beyond this is its own overhead.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Folders waiting to be listed, as path-only descriptors; workers stop when none is waiting and none
// is being listed.
class Queue {
public:
    void push(int fd)
    {
        {
            std::lock_guard lock(m_lock);
            m_folders.push_back(fd);
        }
        m_ready.notify_one();
    }

    // The next folder, or -1 when the walk is over.
    int pop()
    {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [&] { return !m_folders.empty() || m_busy == 0; });
        if (m_folders.empty())
            return -1;
        int fd = m_folders.back();
        m_folders.pop_back();
        ++m_busy;
        return fd;
    }

    void done()
    {
        std::lock_guard lock(m_lock);
        if (--m_busy == 0 && m_folders.empty())
            m_ready.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<int> m_folders;
    int m_busy = 0;
};

struct Counts {
    std::uint64_t entries = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
};

void listFolder(int folder, Queue& queue, Counts& counts)
{
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        ::close(folder);
        return;
    }
    ++counts.folders;
    while (dirent* e = ::readdir(dir)) {
        char const* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct statx stx;
        if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx) != 0)
            continue;
        ++counts.entries;
        if (S_ISDIR(stx.stx_mode)) {
            int child = ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                queue.push(child);
        } else if (S_ISREG(stx.stx_mode)) {
            counts.bytes += stx.stx_size;
        }
    }
    ::closedir(dir);
    ::close(folder);
}

}

int main(int argc, char** argv)
{
    unsigned threads = std::thread::hardware_concurrency();
    std::vector<char const*> roots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            continue;
        }
        roots.push_back(argv[i]);
    }
    if (roots.size() != 2 || threads == 0) {
        std::fprintf(stderr, "Usage: foldmatch-floor-probe [--threads N] LEFT RIGHT\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    Queue queue;
    for (char const* root : roots) {
        int fd = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "foldmatch-floor-probe: cannot open %s: %s\n", root, std::strerror(errno));
            return 1;
        }
        queue.push(fd);
    }
    std::vector<Counts> counts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int fd; (fd = queue.pop()) >= 0;) {
                listFolder(fd, queue, counts[t]);
                queue.done();
            }
        });
    for (std::thread& w : workers)
        w.join();
    Counts total;
    for (Counts const& c : counts) {
        total.entries += c.entries;
        total.folders += c.folders;
        total.bytes += c.bytes;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu entries in %llu folders listed (%llu bytes in files) on %u threads in %.3f s\n",
        static_cast<unsigned long long>(total.entries), static_cast<unsigned long long>(total.folders),
        static_cast<unsigned long long>(total.bytes), threads, seconds);
    return 0;
}
