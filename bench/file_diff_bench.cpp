// One file_diff of two files, as the command runs it: read through the folder chain, diffed, turned into
// JSON. run_file_diff.sh times this process next to GNU diff of the same pair.
//
// Usage: foldmatch-file-diff-bench LEFT RIGHT [--context N] [--count] [--runs N]
//          the JSON on stdout, or with --count the number of changed lines (left plus right); with
//          --runs, N runs in this process and the seconds of each on stderr
//        foldmatch-file-diff-bench --algorithms LEFT RIGHT [RUNS]
//          changed lines and best time of the line diff alone, for each of libgit2's algorithms
#include "commands/file_diff_json.h"
#include "engine/file_diff.h"
#include "platform/fs/folder.h"

#include <git2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace foldmatch;

namespace {

std::pair<std::string, std::string> splitPath(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string readWhole(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int countLine(git_diff_delta const*, git_diff_hunk const*, git_diff_line const* line, void* payload)
{
    if (line->origin == GIT_DIFF_LINE_ADDITION || line->origin == GIT_DIFF_LINE_DELETION)
        ++*static_cast<long*>(payload);
    return 0;
}

int algorithms(char const* leftPath, char const* rightPath, int runs)
{
    git_libgit2_init();
    std::string left = readWhole(leftPath), right = readWhole(rightPath);
    struct Mode {
        char const* name;
        std::uint32_t flags;
    };
    for (Mode mode : {Mode{"default", 0u}, Mode{"minimal", GIT_DIFF_MINIMAL}, Mode{"patience", GIT_DIFF_PATIENCE}}) {
        double best = 1e9;
        long changed = 0;
        for (int run = 0; run < runs; ++run) {
            git_diff_options options;
            git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
            options.flags = GIT_DIFF_FORCE_TEXT | mode.flags;
            options.context_lines = 3;
            changed = 0;
            auto t0 = std::chrono::steady_clock::now();
            git_diff_buffers(left.data(), left.size(), nullptr, right.data(), right.size(), nullptr, &options, nullptr,
                nullptr, nullptr, countLine, &changed);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::printf("libgit2 %-9s changed lines %7ld  best %.3f s\n", mode.name, changed, best);
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--algorithms")
        return algorithms(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LEFT RIGHT [--context N] [--count]\n", argv[0]);
        return 2;
    }
    std::uint32_t context = engine::DEFAULT_DIFF_CONTEXT;
    bool count = false;
    bool timed = false;
    int runs = 1;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--context" && i + 1 < argc)
            context = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--count")
            count = true;
        else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            timed = true;
        }
    }
    auto [leftDir, leftName] = splitPath(argv[1]);
    auto [rightDir, rightName] = splitPath(argv[2]);
    auto leftFolder = platform::Folder::openRoot(leftDir);
    auto rightFolder = platform::Folder::openRoot(rightDir);
    if (!leftFolder || !rightFolder) {
        std::fprintf(stderr, "cannot open the folders\n");
        return 1;
    }
    // Every run as the command runs it in the program's process: read, diffed and written as JSON text.
    // With --runs N the seconds of each run go to stderr, one line each.
    Result<engine::FileDiff> diff = Error{};
    std::string json;
    for (int run = 0; run < runs; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        diff = engine::diffFiles(leftFolder.value(), leftName, argv[1], rightFolder.value(), rightName, argv[2], context);
        if (!diff) {
            std::fprintf(stderr, "%s\n", diff.error().message.c_str());
            return 1;
        }
        if (count)
            break;
        json = commands::dumpJson(commands::toJson(std::move(diff).value()));
        if (timed)
            std::fprintf(stderr, "%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    if (count) {
        std::uint64_t changed = 0;
        for (auto const& hunk : diff.value().hunks)
            for (auto const& line : hunk.lines)
                changed += line.kind != engine::DiffLineKind::Same;
        std::printf("%llu\n", static_cast<unsigned long long>(changed));
        return 0;
    }
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
