// Times copy_across as the page calls it: compares LEFT with an empty RIGHT, then copies every top-level
// item of LEFT across through the command layer (folder creation, the copy, the refresh of the
// destination), and prints the seconds the copy_across call took, then the seconds of a refresh of the
// same folders alone (the part of the command that compares the result again). RIGHT is emptied before
// each run.
//
// With --stop, measures how soon a stop takes effect instead: copies LEFT into RIGHT with the platform's
// copyItems (every top-level item of LEFT), asks it to stop once AFTER_MS milliseconds have passed, and
// prints the milliseconds from the request to copyItems' return, and the bytes and entries it had copied.
//
// Usage: foldmatch-copy-bench LEFT RIGHT RUNS
//        foldmatch-copy-bench --stop LEFT RIGHT RUNS AFTER_MS
#include "commands/dispatcher.h"
#include "must_call.h"
#include "platform/fs/copy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace foldmatch;
using commands::Json;
using bench::mustCall;

namespace {

class QuietFrontEnd : public commands::FrontEnd {
public:
    Result<void> emit(std::string_view, Json const&) override { return {}; }
};

// Stop latency of the platform copy, as cancel_action causes it.
int stopLatency(std::string const& left, std::string const& right, int runs, int afterMs)
{
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove_all(right);
        std::filesystem::create_directories(right);
        std::vector<platform::CopyItem> items;
        for (auto const& entry : std::filesystem::directory_iterator(left))
            items.push_back({left, entry.path().string(), right, right + "/" + entry.path().filename().string()});
        platform::ActionProgress progress;
        std::chrono::steady_clock::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            asked = std::chrono::steady_clock::now();
            progress.requestStop();
        });
        platform::CopyRun copied = platform::copyItems(items, progress);
        auto ended = std::chrono::steady_clock::now();
        stopper.join();
        if (!copied.aborted) {
            std::cerr << "the copy ended before the stop; give a larger LEFT or a smaller AFTER_MS\n";
            return 2;
        }
        std::printf("%.3f %llu %llu\n", std::chrono::duration<double, std::milli>(ended - asked).count(),
            static_cast<unsigned long long>(progress.bytesDone.load()), static_cast<unsigned long long>(progress.itemsDone.load()));
    }
    std::filesystem::remove_all(right);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 6 && std::string_view(argv[1]) == "--stop")
        return stopLatency(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc != 4) {
        std::cerr << "Usage: foldmatch-copy-bench LEFT RIGHT RUNS\n";
        return 2;
    }
    std::string left = argv[1], right = argv[2];
    int runs = std::atoi(argv[3]);
    QuietFrontEnd front;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove_all(right);
        std::filesystem::create_directories(right);
        commands::AppState state;
        Json compared = mustCall(state, front, "start_compare", {{"left", left}, {"right", right}, {"mode", "quick"}, {"ignore", ""}});
        auto generation = compared["generation"].get<std::uint64_t>();
        Json page = mustCall(state, front, "children", {{"generation", generation}, {"id", 0}, {"filter", 15}});
        Json ids = Json::array();
        for (Json const& item : page["items"])
            ids.push_back(item["id"]);
        auto start = std::chrono::steady_clock::now();
        Json outcome = mustCall(state, front, "copy_across", {{"generation", generation}, {"ids", ids}, {"from", "left"}});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outcome["error"].is_null()) {
            std::cerr << "copy failed: " << outcome["error"] << "\n";
            return 2;
        }
        start = std::chrono::steady_clock::now();
        mustCall(state, front, "refresh_folders", {{"generation", generation}, {"ids", {0}}});
        double refresh = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.4f %.4f\n", seconds, refresh);
    }
    return 0;
}
