// The sync command's dry run (the plan the page shows before anything is done) on a large comparison,
// through the command layer as the page calls it.
//
//   foldmatch-sync-bench plan [--items N] [--runs N] [--dir DIR]
//       writes (once, under DIR, by default /tmp/foldmatch-bench/sync-plan) a pair of trees of N items a
//       side (default 100,000: folders of 100 empty files) where every 10th file differs in size, every
//       50th exists only on the left and every 70th only on the right; compares them, then times the
//       `sync` dry run of the whole comparison (from the left, mirror) and prints the item count, the
//       plan's counts, and best and median milliseconds of the call. Exits with 1 above the 100 ms goal.
#include "commands/dispatcher.h"
#include "must_call.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace foldmatch;
using commands::Json;
using bench::mustCall;
using Clock = std::chrono::steady_clock;

namespace {

class SilentFrontEnd : public commands::FrontEnd {
public:
    Result<void> emit(std::string_view, Json const&) override { return {}; }
};

void writeFile(int dir, std::string const& name, std::size_t size)
{
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("openat");
        std::exit(2);
    }
    if (size > 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("ftruncate");
        std::exit(2);
    }
    ::close(fd);
}

// Both trees, written once; a marker file says they are complete.
void writeTrees(std::string const& root, long items)
{
    std::string done = root + "/complete-" + std::to_string(items);
    if (std::filesystem::exists(done))
        return;
    std::filesystem::remove_all(root);
    constexpr long PER_FOLDER = 100;
    for (long folder = 0; folder * PER_FOLDER < items; ++folder) {
        for (char const* side : {"L", "R"}) {
            std::string path = root;
            path.append("/").append(side).append("/d").append(std::to_string(folder));
            std::filesystem::create_directories(path);
            int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (long i = 0; i < PER_FOLDER; ++i) {
                long n = folder * PER_FOLDER + i;
                bool left = side[0] == 'L';
                if ((n % 50 == 0 && !left) || (n % 70 == 0 && n % 50 != 0 && left))
                    continue;
                std::string name("f");
                name += std::to_string(i);
                writeFile(dir, name, n % 10 == 0 && !left ? 1 : 0);
            }
            ::close(dir);
        }
    }
    int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    writeFile(top, done.substr(root.size() + 1), 0);
    ::close(top);
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "plan") {
        std::cerr << "usage: foldmatch-sync-bench plan [--items N] [--runs N] [--dir DIR]\n";
        return 2;
    }
    long items = 100000;
    int runs = 9;
    std::string root = "/tmp/foldmatch-bench/sync-plan";
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--items")
            items = std::stol(args[i + 1]);
        else if (args[i] == "--runs")
            runs = std::stoi(args[i + 1]);
        else if (args[i] == "--dir")
            root = args[i + 1];
    }
    writeTrees(root, items);

    commands::AppState state;
    SilentFrontEnd front;
    Json compared = mustCall(state, front, "start_compare", {{"left", root + "/L"}, {"right", root + "/R"}, {"mode", "quick"}, {"ignore", ""}});
    std::uint64_t generation = compared["generation"];
    Json const& summary = compared["root"]["summary"];
    std::uint64_t total = 0;
    for (auto const& [key, count] : summary.items())
        total += count.get<std::uint64_t>();

    std::vector<double> ms;
    Json plan;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        plan = mustCall(state, front, "sync", {{"generation", generation}, {"ids", {0}}, {"from", "left"}, {"mirror", true}, {"dryRun", true}});
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    std::printf("comparison: %llu files (%s)\n", static_cast<unsigned long long>(total), summary.dump().c_str());
    std::printf("plan: copy %s, replace %s, remove %s, same %s, rows %zu\n", plan["copy"].dump().c_str(),
        plan["replace"].dump().c_str(), plan["remove"].dump().c_str(), plan["same"].dump().c_str(), plan["items"].size());
    std::printf("sync dry run: best %.1f ms, median %.1f ms over %d runs (goal: at most 100 ms)\n", ms.front(), median, runs);
    return median <= 100.0 ? 0 : 1;
}
