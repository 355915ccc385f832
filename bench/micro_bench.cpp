// foldmatch-micro-bench: the per-name and per-page costs that multiply with the size of a tree. Every
// listed entry is lower-cased and, with ignore patterns, matched once per pattern; every expand of a
// folder builds a child page.

#include "base/utf8.h"
#include "engine/ignore.h"
#include "engine/lower.h"
#include "engine/model.h"
#include "engine/pages.h"
#include "engine/walk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;

namespace {

std::vector<std::string> const ASCII_NAMES = {"CMakeLists.txt", "main.cpp", "README.md", "IMG_4711.JPG",
    "node_modules", "package-lock.json", "Makefile", "report_2021_final_v2.docx", "a.out",
    "very_long_generated_file_name_from_some_build_system_0123456789.o"};
std::vector<std::string> const NON_ASCII_NAMES = {"Größe_Übersicht.TXT", "café.md", "Straße.pdf", "ΑΡΧΕΙΟ.md",
    "σημειώσεις.txt", "文档.docx", "日本語のファイル.txt", "😀 fiesta.png", "Документы", "Ærøskøbing.JPG"};

void lowerNames(benchmark::State& state, std::vector<std::string> const& names)
{
    std::size_t bytes = 0;
    for (std::string const& n : names)
        bytes += n.size();
    for (auto _ : state) {
        for (std::string const& n : names) {
            std::string lower = lowerName(n);
            benchmark::DoNotOptimize(lower.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_LowerNameAscii(benchmark::State& state)
{
    lowerNames(state, ASCII_NAMES);
}
BENCHMARK(BM_LowerNameAscii);

void BM_LowerNameNonAscii(benchmark::State& state)
{
    lowerNames(state, NON_ASCII_NAMES);
}
BENCHMARK(BM_LowerNameNonAscii);

// Patterns as users type them: exact names, an extension, a word anywhere, a mixed one.
std::vector<std::string> const PATTERNS = {"Thumbs.db", "node_modules", "*.tmp", "*cache*", "build-*-?.log"};

void BM_MatchesPattern(benchmark::State& state)
{
    std::string const& text = PATTERNS[static_cast<std::size_t>(state.range(0))];
    IgnorePattern pattern = parseIgnoreText(text).front();
    std::vector<std::vector<char32_t>> names;
    for (auto const* list : {&ASCII_NAMES, &NON_ASCII_NAMES}) {
        for (std::string const& n : *list) {
            names.emplace_back();
            decodeUtf8(lowerName(n), names.back());
        }
    }
    for (char const* extra : {"thumbs.db", "session.tmp", "webcache_data.bin", "build-x86_64-1.log"}) {
        names.emplace_back();
        decodeUtf8(extra, names.back());
    }
    std::size_t matched = 0;
    for (auto _ : state)
        for (auto const& n : names)
            matched += matchesPattern(n, pattern);
    benchmark::DoNotOptimize(matched);
    state.SetLabel(text);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_MatchesPattern)->DenseRange(0, static_cast<int>(PATTERNS.size()) - 1);

constexpr std::size_t WIDE_FOLDER = 20000;

// Root pair -> one folder pair with WIDE_FOLDER children: mostly equal files, 1 % different, 0.5 % on
// each side only, and every 100th child a folder pair holding two files.
ResultTree wideTree()
{
    auto file = [](std::string name, Status status, std::uint64_t size) {
        WalkNode n;
        EntryMeta meta{1650000000000, size, false};
        if (status != Status::OnlyRight)
            n.setSide(Side::Left, meta);
        if (status != Status::OnlyLeft)
            n.setSide(Side::Right, meta);
        n.setNames(std::move(name));
        n.status = status;
        n.summary = summaryOf(status);
        n.subtreeMask = statusBit(status);
        return n;
    };
    auto folder = [](std::string name) {
        WalkNode n;
        EntryMeta meta{1650000000000, 0, true};
        n.setSide(Side::Left, meta);
        n.setSide(Side::Right, meta);
        n.setNames(std::move(name));
        return n;
    };

    WalkNode wide = folder("wide");
    wide.children.reserve(WIDE_FOLDER);
    for (std::size_t i = 0; i < WIDE_FOLDER; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file_%05zu.dat", i);
        if (i % 100 == 50) {
            WalkNode sub = folder(std::string("dir_") + name);
            sub.children.push_back(file("a.txt", Status::Same, 10));
            sub.children.push_back(file("b.txt", Status::Different, 20));
            rollUp(sub);
            wide.children.push_back(std::move(sub));
            continue;
        }
        Status status = i % 100 == 7 ? Status::Different
            : i % 200 == 13           ? Status::OnlyLeft
            : i % 200 == 113          ? Status::OnlyRight
                                      : Status::Same;
        wide.children.push_back(file(name, status, 1000 + i));
    }
    rollUp(wide);
    WalkNode root = folder("");
    root.children.push_back(std::move(wide));
    rollUp(root);

    ResultTree tree("/left", "/right", CompareOptions{});
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

void BM_ChildPage(benchmark::State& state)
{
    static ResultTree const tree = wideTree();
    FilterMask filter = static_cast<FilterMask>(state.range(0));
    std::size_t items = 0;
    for (auto _ : state) {
        auto page = childPage(tree, 1, filter);
        items = page->items.size();
        benchmark::DoNotOptimize(page->items.data());
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetLabel(filter == FILTER_ALL ? "filter all (first page of 20000)" : "different + one-sided");
}
BENCHMARK(BM_ChildPage)->Arg(FILTER_ALL)->Arg(BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT)->Unit(benchmark::kMicrosecond);

}
