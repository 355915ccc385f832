// delete_items as the page calls it, through the command layer.
//
//   foldmatch-delete-bench make FOLDER FILES
//       makes FOLDER holding FILES empty files (the reference `rm -rf` removes such a folder).
//   foldmatch-delete-bench delete WORK FILES
//       makes WORK/L/big with FILES empty files and an empty WORK/R, compares them, deletes `big`
//       permanently and prints the seconds of the check that `big` is still as compared (timed alone
//       first), of the delete_items call, then until the worker ended (its last action-progress event;
//       the rest is the refresh of L).
//   foldmatch-delete-bench trash WORK FILES
//       makes WORK/L with FILES empty files, compares, times the check that each selected item is still
//       what the comparison showed (the one a delete makes before it moves an item) on its own, then
//       delete_items of all FILES to the trash. Prints the seconds of the check, of the delete_items call
//       and until the worker ended.
//   foldmatch-delete-bench stop WORK FILES permanent|trash
//       the same, but cancel_action is called once a quarter of the entries is done: inside the one
//       folder `big` for a permanent delete, between FILES selected files of L for a trash delete. Prints
//       the milliseconds from cancel_action to the worker's end (its last action-progress event).
//       Exits with 1 when the stop did not take effect (aborted false, or nothing left).
#include "commands/action_run.h"
#include "commands/dispatcher.h"
#include "must_call.h"
#include "platform/fs/action_progress.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace foldmatch;
using commands::Json;
using bench::mustCall;
using Clock = std::chrono::steady_clock;

namespace {

// Notes when the last action-progress event came: the worker has ended right before the final one.
class TimingFrontEnd : public commands::FrontEnd {
public:
    Result<void> emit(std::string_view, Json const&) override
    {
        last.store(Clock::now().time_since_epoch().count());
        return {};
    }
    std::atomic<Clock::rep> last{0};
};

void makeFiles(std::string const& folder, int files)
{
    std::filesystem::create_directories(folder);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < files; ++i) {
        int fd = ::openat(dir, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("openat");
            std::exit(2);
        }
        ::close(fd);
    }
    ::close(dir);
}

struct Compared {
    std::uint64_t generation = 0;
    Json ids = Json::array();
};

Compared compareAndList(commands::AppState& state, commands::FrontEnd& front, std::string const& work)
{
    Compared c;
    Json compared = mustCall(state, front, "start_compare", {{"left", work + "/L"}, {"right", work + "/R"}, {"mode", "quick"}, {"ignore", ""}});
    c.generation = compared["generation"].get<std::uint64_t>();
    for (;;) {
        Json page = mustCall(state, front, "children", {{"generation", c.generation}, {"id", 0}, {"filter", 15}, {"offset", c.ids.size()}});
        if (page["items"].empty())
            return c;
        for (Json const& item : page["items"])
            c.ids.push_back(item["id"]);
    }
}

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

Clock::time_point fromRep(Clock::rep r) { return Clock::time_point(Clock::duration(r)); }

}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) {
        makeFiles(argv[2], std::atoi(argv[3]));
        return 0;
    }
    if ((mode != "delete" || argc != 4) && (mode != "trash" || argc != 4) && (mode != "stop" || argc != 5)) {
        std::cerr << "Usage: foldmatch-delete-bench make FOLDER FILES | delete WORK FILES | trash WORK FILES | stop WORK FILES "
                     "permanent|trash\n";
        return 2;
    }
    std::string work = argv[2];
    int files = std::atoi(argv[3]);
    bool permanent = mode == "delete" || (mode == "stop" && std::string(argv[4]) == "permanent");
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "/R");
    makeFiles(permanent ? work + "/L/big" : work + "/L", files);
    ::sync();

    TimingFrontEnd front;
    commands::AppState state;
    Compared c = compareAndList(state, front, work);
    Json args = {{"generation", c.generation}, {"ids", c.ids}, {"side", "left"}, {"permanent", permanent}};

    double checked = 0;
    if (mode == "trash" || mode == "delete") {
        // The check alone, item by item as the delete makes it: the item's folder opened, the result
        // taken, the entry compared.
        auto start = Clock::now();
        for (Json const& id : c.ids) {
            auto access = commands::currentResult(*state.result, c.generation);
            engine::ResultTree const& tree = access.value()->tree;
            auto node = id.get<engine::NodeId>();
            std::string path = tree.sidePath(node, engine::Side::Left).value();
            auto parent = platform::openParentOf(tree.leftRoot(), path);
            if (!parent || !commands::itemAsCompared(tree, node, engine::Side::Left, parent.value().folder, parent.value().name, path, !permanent)) {
                std::cerr << "the check failed for " << path << "\n";
                return 2;
            }
        }
        checked = seconds(start, Clock::now());
    }
    if (mode == "delete" || mode == "trash") {
        auto start = Clock::now();
        Json outcome = mustCall(state, front, "delete_items", args);
        auto end = Clock::now();
        if (!outcome["error"].is_null()) {
            std::cerr << "delete failed: " << outcome["error"] << "\n";
            return 2;
        }
        std::printf("%.4f ", checked);
        std::printf("%.4f %.4f\n", seconds(start, end), seconds(start, fromRep(front.last.load())));
        return 0;
    }

    auto call = std::async(std::launch::async, [&] { return mustCall(state, front, "delete_items", args); });
    // Once a quarter is done, as the page's Stop would come in the middle of the work.
    Clock::time_point stopAt;
    for (;;) {
        std::shared_ptr<platform::ActionProgress> progress;
        {
            std::lock_guard lock(state.actionLock);
            progress = state.action;
        }
        if (progress && progress->itemsTotal.load() > 0 && progress->itemsDone.load() >= static_cast<std::uint64_t>(files / 4)) {
            stopAt = Clock::now();
            mustCall(state, front, "cancel_action", Json::object());
            break;
        }
        if (call.wait_for(std::chrono::microseconds(200)) == std::future_status::ready) {
            std::cerr << "the delete ended before the stop\n";
            return 1;
        }
    }
    Json outcome = call.get();
    double ms = 1000 * seconds(stopAt, fromRep(front.last.load()));
    std::size_t left = 0;
    for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator(permanent ? work + "/L/big" : work + "/L"))
        ++left;
    std::printf("%.2f\n", ms);
    if (!outcome["aborted"].get<bool>() || left == 0) {
        std::cerr << "the stop did not take effect: " << outcome.dump().substr(0, 200) << "\n";
        return 1;
    }
    std::filesystem::remove_all(work);
    return 0;
}
