// Times copy_across as the page calls it: compares LEFT with an empty RIGHT, then copies every top-level
// item of LEFT across through the command layer (folder creation, the copy, the refresh of the
// destination), and prints the seconds the copy_across call took, then the seconds of a refresh of the
// same folders alone (the part of the command that compares the result again). RIGHT is emptied before
// each run.
//
// Usage: foldmatch-copy-bench LEFT RIGHT RUNS
#include "commands/dispatcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace foldmatch;
using commands::Json;

namespace {

class QuietFrontEnd : public commands::FrontEnd {
public:
    Result<void> emit(std::string_view, Json const&) override { return {}; }
};

Json mustCall(commands::AppState& state, commands::FrontEnd& front, std::string_view name, Json const& args)
{
    auto result = commands::InvokeCommand(state, front, name, args);
    if (!result) {
        std::cerr << name << " failed: " << result.error().message << "\n";
        std::exit(2);
    }
    return result.value();
}

}

int main(int argc, char** argv)
{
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
