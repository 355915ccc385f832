// foldmatch-bare-reader LEFT RIGHT: the least work a byte-by-byte comparison of two trees can do, so
// that the content mode has a floor to be measured against. It lists both trees (one thread per side),
// pairs files by exact relative path, and with two threads reads both files of every equally sized pair
// in 256 KiB read() calls, stopping at the first difference. No sorting, no case folding, no result
// tree: whatever foldmatch-cli spends beyond this is its own overhead.

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t CHUNK = 256 * 1024;
constexpr unsigned THREADS = 2;

struct Listed {
    std::string rel;
    std::uint64_t size;
};

// Regular files under `root`, by path relative to it; links, FIFOs, sockets and devices are skipped.
void listTree(std::string const& root, std::vector<Listed>& out, std::uint64_t& entries)
{
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string rel = std::move(pending.back());
        pending.pop_back();
        std::string dirPath = rel.empty() ? root : root + "/" + rel;
        int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (dirent* e = ::readdir(dir)) {
            char const* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            ++entries;
            std::string child = rel.empty() ? std::string(name) : rel + "/" + name;
            if (S_ISDIR(st.st_mode))
                pending.push_back(std::move(child));
            else if (S_ISREG(st.st_mode))
                out.push_back({std::move(child), static_cast<std::uint64_t>(st.st_size)});
        }
        ::closedir(dir);
    }
}

// Fills `buffer` unless the file ends first; returns the count, or -1 on a read error.
ssize_t fill(int fd, char* buffer, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        ssize_t n = ::read(fd, buffer + total, size - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

enum class Outcome { Same, Different, Error };

Outcome compareFiles(std::string const& left, std::string const& right, char* a, char* b, std::uint64_t& bytes)
{
    int l = ::open(left.c_str(), O_RDONLY | O_CLOEXEC);
    if (l < 0)
        return Outcome::Error;
    int r = ::open(right.c_str(), O_RDONLY | O_CLOEXEC);
    if (r < 0) {
        ::close(l);
        return Outcome::Error;
    }
    Outcome outcome = Outcome::Same;
    for (;;) {
        ssize_t nl = fill(l, a, CHUNK);
        ssize_t nr = fill(r, b, CHUNK);
        if (nl < 0 || nr < 0) {
            outcome = Outcome::Error;
            break;
        }
        bytes += static_cast<std::uint64_t>(nl + nr);
        if (nl != nr || std::memcmp(a, b, static_cast<std::size_t>(nl)) != 0) {
            outcome = Outcome::Different;
            break;
        }
        if (static_cast<std::size_t>(nl) < CHUNK)
            break;
    }
    ::close(l);
    ::close(r);
    return outcome;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: foldmatch-bare-reader LEFT RIGHT\n");
        return 2;
    }
    std::string leftRoot = argv[1], rightRoot = argv[2];

    using Clock = std::chrono::steady_clock;
    Clock::time_point started = Clock::now();
    std::vector<Listed> left, right;
    std::uint64_t leftEntries = 0, rightEntries = 0;
    {
        std::thread other([&] { listTree(rightRoot, right, rightEntries); });
        listTree(leftRoot, left, leftEntries);
        other.join();
    }

    std::unordered_map<std::string, std::uint64_t> rightSizes;
    rightSizes.reserve(right.size());
    for (Listed& f : right)
        rightSizes.emplace(std::move(f.rel), f.size);
    right.clear();
    std::vector<std::string> pairs;
    for (Listed& f : left) {
        auto it = rightSizes.find(f.rel);
        if (it != rightSizes.end() && it->second == f.size)
            pairs.push_back(std::move(f.rel));
    }

    Clock::time_point listed = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> different{0}, errors{0}, bytesRead{0};
    auto work = [&] {
        std::unique_ptr<char[]> a(new char[CHUNK]), b(new char[CHUNK]);
        std::uint64_t bytes = 0, diff = 0, err = 0;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pairs.size();) {
            Outcome o = compareFiles(leftRoot + "/" + pairs[i], rightRoot + "/" + pairs[i], a.get(), b.get(), bytes);
            diff += o == Outcome::Different;
            err += o == Outcome::Error;
        }
        different += diff;
        errors += err;
        bytesRead += bytes;
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < THREADS; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();

    Clock::time_point done = Clock::now();

    // The split shows how much of the floor is listing, which a walk that reads as it lists can hide.
    std::printf("%" PRIu64 " entries listed, %zu equally sized pairs, %" PRIu64 " differ, %" PRIu64
                " unreadable, %" PRIu64 " bytes read; listing and pairing %.3f s, reading %.3f s\n",
        leftEntries + rightEntries, pairs.size(), different.load(), errors.load(), bytesRead.load(),
        std::chrono::duration<double>(listed - started).count(), std::chrono::duration<double>(done - listed).count());
    return errors.load() ? 2 : 0;
}
