// Refresh against a fresh comparison: for folders of 10k, 40k and 160k files per side, the time to compare
// the folder from scratch and the time to refresh it in place inside a stored tree. Goal: the refresh
// costs at most 1.5 times the fresh comparison at every size, so refresh stays linear in the folder's size.
//
// Usage: foldmatch-refresh-bench [--dir DIR] [--runs N] [SIZES...]
// The trees are written once under DIR (default /tmp/foldmatch-bench/refresh) and reused.

#include "engine/refresh.h"
#include "engine/walk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace foldmatch::engine;

namespace {

constexpr double GOAL = 1.5;

bool exists(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void makeFolder(std::string const& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

void touch(std::string const& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    // One fixed time for every file, so that both sides are equal however long writing them takes.
    timespec const times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ::futimens(fd, times);
    ::close(fd);
}

// DIR/N/{left,right}/big/fNNNNNNN: N empty files per side, plus a few neighbours so that the refreshed
// folder sits inside a larger tree.
std::string ensureCorpus(std::string const& dir, std::size_t files)
{
    std::string base = dir + "/" + std::to_string(files);
    std::string done = base + "/.complete";
    if (exists(done))
        return base;
    makeFolder(base);
    for (char const* side : {"/left", "/right"}) {
        std::string root = base + side;
        makeFolder(root);
        makeFolder(root + "/big");
        makeFolder(root + "/other");
        for (int i = 0; i < 100; ++i)
            touch(root + "/other/o" + std::to_string(i));
        for (std::size_t i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/big/f%07zu", i);
            touch(root + name);
        }
    }
    touch(done);
    return base;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

ResultTree compareOrDie(std::string const& left, std::string const& right)
{
    ProgressShared progress;
    auto outcome = compareFolders(left, right, CompareOptions{}, progress);
    if (!outcome) {
        std::fprintf(stderr, "comparison failed: %s\n", describeCompareError(outcome.error()).c_str());
        std::exit(2);
    }
    return outcome.release();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}

int main(int argc, char** argv)
{
    std::string dir = "/tmp/foldmatch-bench/refresh";
    int runs = 5;
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::strtoull(arg.c_str(), nullptr, 10));
    }
    if (sizes.empty())
        sizes = {10000, 40000, 160000};
    makeFolder("/tmp/foldmatch-bench");
    makeFolder(dir);

    std::printf("%10s %12s %12s %8s  (median of %d runs, seconds)\n", "files", "compare", "refresh", "ratio", runs);
    bool met = true;
    for (std::size_t files : sizes) {
        std::string base = ensureCorpus(dir, files);
        std::string left = base + "/left", right = base + "/right";
        compareOrDie(left + "/big", right + "/big"); // warms the cache
        std::vector<double> fresh, refresh;
        for (int r = 0; r < runs; ++r) {
            auto start = std::chrono::steady_clock::now();
            ResultTree alone = compareOrDie(left + "/big", right + "/big");
            fresh.push_back(seconds(std::chrono::steady_clock::now() - start));
            if (alone.find(0)->summary().same != files) {
                std::fprintf(stderr, "unexpected result for %zu files\n", files);
                return 2;
            }

            ResultTree tree = compareOrDie(left, right);
            NodeId big = tree.find(0)->children.front().id; // "big" sorts before "other"
            start = std::chrono::steady_clock::now();
            auto root = refreshSubtrees(tree, {big});
            refresh.push_back(seconds(std::chrono::steady_clock::now() - start));
            if (!root || root->summary.same != files + 100) {
                std::fprintf(stderr, "unexpected refresh result for %zu files\n", files);
                return 2;
            }
        }
        double f = median(fresh), r = median(refresh), ratio = r / f;
        met = met && ratio <= GOAL;
        std::printf("%10zu %12.4f %12.4f %8.2f%s\n", files, f, r, ratio, ratio <= GOAL ? "" : "  above the goal");
    }
    std::printf("goal: refresh <= %.1f x the fresh comparison at every size: %s\n", GOAL, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
