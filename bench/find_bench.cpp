// Find by name on a comparison of about 1,000,000 items, through the command layer as the page calls it.
//
//   foldmatch-find-bench [--runs N] [--folders N] [--files N]
//       builds in memory a comparison of 100 top folders of --folders (default 100) folders of --files
//       (default 100) files each, 1,010,100 items, with names of several kinds (a fiftieth of them not
//       ASCII) and every status, and stores it as a comparison would. Then, for each query, it times
//       `children` of the root with that `name`: the first call, which marks the whole tree, and a second
//       page of the same find (the first folder listed, opened), which the marks answer. Prints best and
//       median milliseconds of N runs (default 9) each; exits with 1 when a first call's median is above
//       the 200 ms goal.
#include "commands/dispatcher.h"
#include "engine/walk.h"
#include "must_call.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using commands::Json;
using bench::mustCall;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double GOAL_MS = 200.0;

class SilentFrontEnd : public commands::FrontEnd {
public:
    Result<void> emit(std::string_view, Json const&) override { return {}; }
};

WalkNode file(std::string const& name, Status status)
{
    WalkNode n;
    EntryMeta meta{1650000000000, 1000, false};
    if (status != Status::OnlyRight)
        n.setSide(Side::Left, meta);
    if (status != Status::OnlyLeft)
        n.setSide(Side::Right, meta);
    n.setNames(name);
    n.status = status;
    n.setSummary(summaryOf(status));
    n.subtreeMask = statusBit(status);
    return n;
}

WalkNode folder(std::string const& name)
{
    WalkNode n;
    EntryMeta meta{1650000000000, 0, true};
    n.setSide(Side::Left, meta);
    n.setSide(Side::Right, meta);
    n.setNames(name);
    return n;
}

std::string fileName(std::size_t i)
{
    static char const* const KINDS[] = {"IMG_%05zu.JPG", "report_%zu_final.docx", "main_%zu.cpp", "notes-%zu.txt",
        "package-lock.%zu.json", "build_output_%zu.o", "Übersicht_%zu.md", "data%zu.csv"};
    char name[64];
    // A fiftieth of the names take the Unicode path of the key.
    std::size_t kind = i % 50 == 0 ? 6 : (i * 7) % 8 == 6 ? 7 : (i * 7) % 8;
    std::snprintf(name, sizeof name, KINDS[kind], i);
    return name;
}

ResultTree buildTree(std::size_t folders, std::size_t files)
{
    WalkNode root = folder("");
    std::size_t n = 0;
    for (std::size_t top = 0; top < 100; ++top) {
        WalkNode outer = folder("project_" + std::to_string(top));
        for (std::size_t f = 0; f < folders; ++f) {
            WalkNode inner = folder("module_" + std::to_string(f));
            inner.children.reserve(files);
            for (std::size_t i = 0; i < files; ++i, ++n) {
                Status status = n % 100 == 7 ? Status::Different
                    : n % 200 == 13          ? Status::OnlyLeft
                    : n % 200 == 113         ? Status::OnlyRight
                                             : Status::Same;
                inner.children.push_back(file(fileName(n), status));
            }
            rollUp(inner);
            outer.children.push_back(std::move(inner));
        }
        rollUp(outer);
        root.children.push_back(std::move(outer));
    }
    rollUp(root);
    ResultTree tree("/left", "/right", {});
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

struct Timing {
    double best;
    double median;
};

template <typename Call>
Timing time(int runs, Call call)
{
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        call(run);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

}

int main(int argc, char** argv)
{
    int runs = 9;
    std::size_t folders = 100, files = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else if (arg == "--folders")
            folders = std::stoul(argv[i + 1]);
        else if (arg == "--files")
            files = std::stoul(argv[i + 1]);
    }
    commands::AppState state;
    SilentFrontEnd front;
    auto built = Clock::now();
    ResultTree tree = buildTree(folders, files);
    std::size_t items = tree.arenaSize();
    commands::storeResult(*state.result, commands::StoredResult{std::move(tree), 1});
    std::printf("%zu items, built in %.0f ms\n", items, std::chrono::duration<double, std::milli>(Clock::now() - built).count());

    bool met = true;
    for (char const* query : {"report", "übersicht", "*.jpg", "main_1?[0-4].cpp", "no such name"}) {
        Json args = {{"generation", 1}, {"id", 0}, {"filter", 15}, {"name", query}};
        Json first;
        Timing marked = time(runs, [&](int) {
            // Each run marks the tree afresh, as a find that was not asked before.
            state.result->stored->found.reset();
            first = mustCall(state, front, "children", args);
        });
        Json nextArgs = args;
        if (!first["items"].empty())
            nextArgs["id"] = first["items"][0]["id"];
        std::size_t listed = 0;
        Timing next = time(runs, [&](int) { listed = mustCall(state, front, "children", nextArgs)["items"].size(); });
        std::printf("%-18s %8llu matches  first call: best %6.1f ms, median %6.1f ms   next page (%zu items): best %5.2f ms, "
                    "median %5.2f ms\n",
            query, static_cast<unsigned long long>(first["matchCount"].get<std::uint64_t>()), marked.best, marked.median,
            listed, next.best, next.median);
        met = met && marked.median <= GOAL_MS;
    }
    std::printf("goal: the first call at most %.0f ms: %s\n", GOAL_MS, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
