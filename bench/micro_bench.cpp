// foldmatch-micro-bench: the per-name and per-page costs that multiply with the size of a tree. Every
// listed entry gets its key (lower-cased, composed) and, with ignore patterns, is matched once per
// pattern; every expand of a folder builds a child page. With FOLDMATCH_BENCH_CORPUS set, the keys of a
// generated corpus and a whole quick comparison of it are measured too.

#include "base/utf8.h"
#include "engine/ignore.h"
#include "engine/model.h"
#include "engine/name_key.h"
#include "engine/pages.h"
#include "engine/walk.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
// Decomposed spellings (base letters and combining marks, Hangul as jamo), as some file systems and
// archivers store names: the slow path, where the key composes them.
std::vector<std::string> const DECOMPOSED_NAMES = {"Gro\xCC\x88\xC3\x9F" "e_U\xCC\x88" "bersicht.TXT",
    "cafe\xCC\x81.md", "\xCF\x83\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xB9\xCF\x89\xCC\x81\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82.txt",
    "\xE1\x84\x86\xE1\x85\xAE\xE1\x86\xAB\xE1\x84\x89\xE1\x85\xA5.docx",
    "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF \xE1\x84\x91\xE1\x85\xA1\xE1\x84\x8B\xE1\x85\xB5\xE1\x86\xAF.txt",
    "\xC4\xB2sselmeer A\xCC\x8Aland.png", "Re\xCC\x81sume\xCC\x81 \xE2\x80\x93 Noe\xCC\x88l.odt", "J\xCC\x8C.md",
    "E\xCC\x81TUDE.PDF", "U\xCC\x88NICODE"};

void nameKeys(benchmark::State& state, std::vector<std::string> const& names)
{
    std::size_t bytes = 0;
    for (std::string const& n : names)
        bytes += n.size();
    for (auto _ : state) {
        for (std::string const& n : names) {
            std::string lower = nameKey(n);
            benchmark::DoNotOptimize(lower.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_NameKeyAscii(benchmark::State& state)
{
    nameKeys(state, ASCII_NAMES);
}
BENCHMARK(BM_NameKeyAscii);

void BM_NameKeyNonAscii(benchmark::State& state)
{
    nameKeys(state, NON_ASCII_NAMES);
}
BENCHMARK(BM_NameKeyNonAscii);

void BM_NameKeyDecomposed(benchmark::State& state)
{
    nameKeys(state, DECOMPOSED_NAMES);
}
BENCHMARK(BM_NameKeyDecomposed);

// The corpus benchmarks read the trees foldmatch-make-corpus writes: FOLDMATCH_BENCH_CORPUS names the
// folder holding "left" and "right". Without it they are skipped.
std::optional<std::string> corpusRoot()
{
    char const* root = std::getenv("FOLDMATCH_BENCH_CORPUS");
    if (!root || !*root)
        return std::nullopt;
    return std::string(root);
}

// Every name below the corpus' left tree, links not followed: the real mix of plain and accented names.
std::vector<std::string> const& corpusNames()
{
    static std::vector<std::string> const names = [] {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(*corpusRoot() + "/left", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            out.push_back(it->path().filename().native());
        return out;
    }();
    return names;
}

void BM_NameKeyCorpus(benchmark::State& state)
{
    if (!corpusRoot()) {
        state.SkipWithError("set FOLDMATCH_BENCH_CORPUS to a folder written by foldmatch-make-corpus");
        return;
    }
    nameKeys(state, corpusNames());
}
BENCHMARK(BM_NameKeyCorpus)->Unit(benchmark::kMillisecond);

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval const& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The whole quick comparison of the corpus: listing, keys, pairing, classification, sorting, numbering.
// Wall time is what the user waits; "cpu_ms" (all threads of the process, per comparison) is steadier
// on a shared machine.
void BM_QuickCompareCorpus(benchmark::State& state)
{
    auto root = corpusRoot();
    if (!root) {
        state.SkipWithError("set FOLDMATCH_BENCH_CORPUS to a folder written by foldmatch-make-corpus");
        return;
    }
    std::size_t items = 0;
    double cpuBefore = processCpuMs();
    for (auto _ : state) {
        ProgressShared progress;
        auto outcome = compareFolders(*root + "/left", *root + "/right", CompareOptions{}, progress);
        if (!outcome) {
            state.SkipWithError(describeCompareError(outcome.error()).c_str());
            break;
        }
        items = outcome.value().arenaSize();
    }
    state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_QuickCompareCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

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
            decodeUtf8(nameKey(n), names.back());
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
        n.setSummary(summaryOf(status));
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
