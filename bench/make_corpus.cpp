// foldmatch-make-corpus: writes DIR/left and DIR/right, two nested trees that are copies of each other
// except for a known set of planted differences, so that timings and counts mean the same on every run.
//
// Every random choice comes from one std::mt19937_64 with a fixed seed. Its output sequence is
// fixed by the C++ standard, but the standard distributions are not, so ranges are mapped by hand with
// integer arithmetic only: the same seed gives the same bytes, names and times everywhere.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

// Printed through USAGE.data() with C string functions, which need a terminating null. That holds
// because the view covers a whole string literal; a substring view here would print too much.
constexpr std::string_view USAGE = R"(Usage: foldmatch-make-corpus [--files N] [--out DIR] [--big] [--sparse] [--seed S]

Writes DIR/left and DIR/right: nested folder trees of about N files each
(default 100000) where the right tree copies the left one with planted
differences. --big adds a few files of tens of MiB. --sparse gives every file
its size without writing its bytes (all zero, taking no disk space), so a tree
of millions of files fits anywhere; content changes are then not planted.
DIR/corpus-info.txt gets the planted counts and the summaries a correct
comparison prints.
)";

constexpr std::uint64_t DEFAULT_SEED = 0x466f6c646d617463; // any fixed value will do

// One instance feeds the whole model, so each draw shifts all later ones. Adding, dropping or
// reordering a draw anywhere changes the corpus from that point on for a given seed.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}

    std::uint64_t next() { return m_engine(); }

    // Uniform in [lo, hi]; rejection keeps every value equally likely.
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi)
    {
        // Needs lo <= hi. The full range 0..UINT64_MAX has 2^64 values, which wraps to a span of
        // 0, so that case returns a raw draw instead of dividing by zero.
        std::uint64_t span = hi - lo + 1;
        if (span == 0)
            return next();
        // The limit is the largest multiple of span not above UINT64_MAX. For span 10 the
        // remainder is 5, so draws from 18446744073709551610 up are thrown away and each last
        // digit stays equally frequent.
        std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        std::uint64_t x;
        do
            x = next();
        while (x >= limit);
        return lo + x % span;
    }

    // Draws 0..99, so 0 never succeeds and 100 or more always does. It uses up generator output
    // even when the answer is certain.
    bool percent(unsigned p) { return between(0, 99) < p; }

    // Roughly log-uniform in [lo, hi): a power-of-two band picked evenly, then a value inside it. Integer
    // only, so no libm rounding can change a size.
    std::uint64_t logUniform(std::uint64_t lo, std::uint64_t hi)
    {
        // The bit index of the highest set bit names the band. Both lo and hi - 1 must be at least
        // 1, because __builtin_clzll(0) is undefined.
        unsigned loBit = 63 - static_cast<unsigned>(__builtin_clzll(lo));
        unsigned hiBit = 63 - static_cast<unsigned>(__builtin_clzll(hi - 1));
        unsigned band = static_cast<unsigned>(between(loBit, hiBit));
        // The outer bands are cut to the requested range. For logUniform(150, 300) the bands are 7
        // and 8, giving 150..255 or 256..299 with equal chance, so sizes near the low end are
        // favoured as a logarithmic spread demands.
        std::uint64_t bandLo = std::max(lo, std::uint64_t(1) << band);
        std::uint64_t bandHi = std::min(hi - 1, (std::uint64_t(1) << (band + 1)) - 1);
        return between(bandLo, bandHi);
    }

    // The vector must not be empty: size() - 1 would wrap and the index would be arbitrary. The
    // result refers into the vector, so callers that change it take a copy first.
    template <typename T>
    T const& pick(std::vector<T> const& items) { return items[between(0, items.size() - 1)]; }

    template <typename T>
    void shuffle(std::vector<T>& items)
    {
        // Fisher-Yates from the back: each position swaps with one at or before it, itself
        // included. Written out because the draws std::shuffle makes are left to the library.
        // Lists of zero or one item use no draw.
        for (std::size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[between(0, i - 1)]);
    }

private:
    std::mt19937_64 m_engine;
};

// Both is the starting state; planting turns entries into LeftOnly, while RightOnly entries are
// added as new ones. The value of a folder is spread to everything below it in
// plantOneSidedFolders.
enum class Presence : std::uint8_t { Both, LeftOnly, RightOnly };
// Both kinds of flip change one byte and leave the size equal, so only reading the content reveals
// them. FlipEarly sits near the start of the file, FlipLast on its final byte, which forces a
// comparison to read to the end.
enum class Edit : std::uint8_t { None, FlipEarly, FlipLast };

// A time since 1970 with nsec kept in 0..999999999, the range the file time calls accept.
struct Stamp {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;

    // Drops the part below a millisecond. plusMs adds whole milliseconds and leaves that part
    // alone, so the difference of two engineMs values is exactly the planted shift, and 2000 and
    // 2001 fall on the intended sides of the tolerance.
    std::int64_t engineMs() const { return sec * 1000 + nsec / 1000000; }
    Stamp plusMs(std::int64_t ms) const
    {
        // C++ remainders keep the sign of ms, so total can be negative. With nsec 200000000 and ms
        // -1500, total is -300000000 and s is sec - 1; the correction below makes that sec - 2 and
        // 700000000, which is 1.3 s earlier.
        std::int64_t total = nsec + (ms % 1000) * 1000000;
        std::int64_t s = sec + ms / 1000 + total / 1000000000;
        total %= 1000000000;
        if (total < 0) {
            total += 1000000000;
            --s;
        }
        return {s, total};
    }
};

// Folders refer to each other by index into m_folders, with the parent at a lower index than its
// children. Loops that inherit presence, sum counts, build paths or create directories depend on
// that order.
struct Folder {
    int parent = -1;
    int depth = 0;
    std::string name;      // left name; root: empty
    std::string rightName; // differs only for case-only renames
    std::string leftPath;  // relative, filled once the model is final
    std::string rightPath;
    Presence presence = Presence::Both;
    Stamp mtime;
    std::uint32_t files = 0;
    // Filled once by plantOneSidedFolders before any right-only entry exists, so it counts the
    // files below a folder as they stood at that moment.
    std::uint64_t subtreeFiles = 0;
    std::unordered_set<std::string> keys; // lower-cased names in use, so no two entries pair up by case
};

// Describes both copies at once: name, size and mtime belong to the left, the right... fields to
// the right. They start equal, and planting a difference means changing one of them. No content is
// held, only the seed it is made from.
struct File {
    int folder = 0;
    std::string name;
    std::string rightName;
    std::uint64_t size = 0;
    std::uint64_t rightSize = 0;
    std::uint64_t seed = 0;
    Stamp mtime;
    Stamp rightMtime;
    Presence presence = Presence::Both;
    Edit edit = Edit::None;
    // Byte offset of the flipped byte; read only when edit is not None, and then below both sizes.
    std::uint64_t flipAt = 0;
    bool unicodeName = false;
    bool big = false;
};

// Words are plain ASCII or whole non-ASCII words; no two of them lower-case to the same text, so a
// folder never holds two names that differ only in case unless a case-only pair is planted on purpose.
std::vector<std::string> const FILE_STEMS = {"main", "util", "utils", "index", "config", "settings", "report",
    "summary", "notes", "draft", "final", "invoice", "budget", "photo", "image", "scan", "letter", "readme",
    "changelog", "module", "widget", "parser", "lexer", "server", "client", "handler", "model", "view",
    "controller", "test", "helpers", "types", "constants", "schema", "queue", "cache", "logger", "router",
    "session", "account", "backup", "minutes", "agenda", "thesis", "chapter", "figure", "table", "results",
    "analysis", "dataset", "export", "import", "translation", "style", "layout", "theme", "icon", "logo",
    "banner", "screenshot", "recording", "podcast", "contract", "receipt", "statement", "todo", "ideas"};
std::vector<std::string> const UNICODE_STEMS = {"café", "résumé", "naïve", "straße", "größe", "übersicht",
    "ærø", "ångström", "zürich", "façade", "señal", "αρχείο", "ελληνικά", "λόγος", "σημειώσεις", "文档",
    "报告", "日本語", "データ", "写真", "한국어", "документ", "отчёт", "😀", "🚀launch", "🎵music",
    "📁files", "crème brûlée", "smörgåsbord"};
// Repeated entries act as weights: .txt stands twice among 38 entries and so is picked twice as
// often as .svg.
std::vector<std::string> const EXTENSIONS = {".txt", ".md", ".cpp", ".h", ".hpp", ".py", ".js", ".ts",
    ".json", ".xml", ".html", ".css", ".csv", ".log", ".pdf", ".docx", ".xlsx", ".png", ".jpg", ".svg",
    ".yml", ".sh", ".c", ".rs", ".go", ".java", ".ini", ".cfg", ".txt", ".md", ".cpp", ".h", ".py", ".js",
    ".json", ".png", ".jpg", ".pdf"};
// None of these has a dot, so on a clash reserve puts the number at the end, as in Makefile_2.
std::vector<std::string> const BARE_NAMES = {"Makefile", "LICENSE", "README", "AUTHORS", "Dockerfile",
    "CHANGES", "NOTICE", "TODO"};
std::vector<std::string> const FOLDER_NAMES = {"src", "include", "lib", "docs", "doc", "assets", "images",
    "img", "icons", "fonts", "tests", "scripts", "tools", "config", "data", "examples", "samples", "vendor",
    "external", "modules", "components", "core", "api", "ui", "widgets", "Reports", "Invoices", "Photos",
    "2019", "2020", "2021", "2022", "2023", "Archive", "Drafts", "Music", "Videos", "Downloads", "old",
    "misc", "notes", "resources", "locales", "translations", "public", "static", "templates", "styles",
    "models", "views", "controllers", "migrations", "fixtures", "Meeting Notes", "Tax Returns", "Scans",
    "handouts", "slides", "exercises", "solutions", "raw", "processed", "exports"};
std::vector<std::string> const UNICODE_FOLDER_NAMES = {"Fotos München", "ελληνικά", "文档", "写真",
    "документы", "プロジェクト", "🎵 music", "café", "Ærøskøbing", "señales"};
// Names for the folders directly below the root. Large corpora need more projects than there are
// names, and reserve then numbers the repeats, as in webapp_2.
std::vector<std::string> const PROJECT_NAMES = {"webapp", "backend", "mobile-app", "thesis", "Photos",
    "Documents", "invoices", "game-engine", "website", "firmware", "analytics", "home-budget", "research",
    "library", "Wedding", "Taxes", "compiler", "blog", "course-notes", "scanner"};
// Left and right stems of planted case-only pairs of non-ASCII names (the engine pairs them).
std::vector<std::pair<std::string, std::string>> const UNICODE_CASE_PAIRS = {{"Élan", "élan"},
    {"ÄRGER", "ärger"}, {"ΔΕΛΤΑ", "δελτα"}, {"Øst", "øst"}, {"ÇA", "ça"}, {"Ωmega", "ωmega"},
    {"ПРИВЕТ", "привет"}, {"Über", "über"}};

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays valid and the result does not
// depend on the locale. "É" and "é" therefore give different keys.
std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Tells whether changing ASCII case can change the name at all; the case-only plantings require
// it. False for an empty string.
bool hasAsciiLetter(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool isAscii(std::string_view s)
{
    // The cast matters because char may be signed, where a UTF-8 byte such as 0xC3 is negative and
    // would pass as below 0x80.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Holds the whole corpus as a model before anything touches the disk. build() fills folders and
// files and plants the differences, write() turns the model into two trees, and the two summary
// methods count from the same model. Call build() once and first; the others only read what it
// left.
class Corpus {
public:
    Corpus(std::uint64_t files, bool big, bool sparse, std::uint64_t seed)
        : m_target(files), m_big(big), m_sparse(sparse), m_rng(seed) {}

    void build()
    {
        Folder root;
        // The root cannot go through addFolder, which looks up a parent. It takes index 0, keeps
        // parent -1 and depth 0, and its empty name later gives empty relative paths.
        m_folders.push_back(std::move(root));
        m_folders[0].mtime = randomStamp();
        addFiles(0, std::min<std::uint64_t>(m_target, m_rng.between(3, 8)));
        // Each project takes at most what is still missing, so the loop ends exactly on the
        // target. A project may add few files or none, which only means another round.
        while (m_fileCount < m_target)
            addProject();
        // Big files come on top of the requested number. They also use draws, so everything
        // planted afterwards differs from a run with the same seed without them.
        if (m_big)
            addBigFiles();
        // The order matters. File changes need to know which folders exist on one side only,
        // case-only folders are picked among those still on both sides, and paths are built last
        // because they contain the renamed folders.
        plantOneSidedFolders();
        plantFileChanges();
        plantCaseOnlyFolders();
        finishPaths();
    }

    void write(std::string const& out);
    std::string summaryLine(std::string const& out) const;
    std::string expectedSummary(bool content) const;

private:
    // Values inside braces are evaluated from left to right, so the seconds are drawn before the
    // nanoseconds. As plain function arguments their order would be up to the compiler.
    Stamp randomStamp()
    {
        // 2017-07 .. 2022-07: every stamp lies well after 1970 and before now.
        return {1500000000 + static_cast<std::int64_t>(m_rng.between(0, 5 * 365 * 86400)),
            static_cast<std::int64_t>(m_rng.between(0, 999999999))};
    }

    std::uint64_t randomSize()
    {
        // In thousandths: 3% of files are empty, 82% have 32 bytes to 8 KiB, 13.5% up to 32 KiB,
        // 1.4% up to 128 KiB and 0.1% up to 1 MiB. Upper bounds are exclusive.
        unsigned r = static_cast<unsigned>(m_rng.between(0, 999));
        if (r < 30)
            return 0;
        if (r < 850)
            return m_rng.logUniform(32, 8 * 1024);
        if (r < 985)
            return m_rng.logUniform(8 * 1024, 32 * 1024);
        if (r < 999)
            return m_rng.logUniform(32 * 1024, 128 * 1024);
        return m_rng.logUniform(128 * 1024, 1024 * 1024);
    }

    // A name not yet used (ignoring ASCII case) in `folder`, reserved there.
    std::string reserve(int folder, std::string name)
    {
        // Files and sub-folders share one key set per folder, so a file cannot clash with a folder
        // either.
        auto& keys = m_folders[folder].keys;
        std::string key = asciiLower(name);
        if (keys.insert(key).second)
            return name;
        // The number goes before the last dot to keep the extension: a second notes.txt becomes
        // notes_2.txt. With no dot, or only a leading one, it goes at the end.
        std::size_t dot = name.rfind('.');
        if (dot == 0 || dot == std::string::npos)
            dot = name.size();
        // A candidate can itself be taken, since fileName makes names such as main_2.cpp too, so
        // the loop counts on until an insert succeeds.
        for (unsigned n = 2;; ++n) {
            std::string candidate = name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
            if (keys.insert(asciiLower(candidate)).second)
                return candidate;
        }
    }

    // Returns a name that may already be in use; callers pass it through reserve. Of 1000 draws 30
    // give a non-ASCII stem, 15 a name without extension, 65 a camera name and the rest a stem
    // from FILE_STEMS.
    std::string fileName(bool& unicode)
    {
        unsigned r = static_cast<unsigned>(m_rng.between(0, 999));
        unicode = false;
        if (r < 30) {
            unicode = true;
            std::string stem = m_rng.pick(UNICODE_STEMS);
            if (m_rng.percent(50))
                stem += "_" + std::to_string(m_rng.between(1, 99));
            return stem + m_rng.pick(EXTENSIONS);
        }
        if (r < 45)
            return m_rng.pick(BARE_NAMES);
        if (r < 110) {
            char text[24];
            std::snprintf(text, sizeof text, "IMG_%04u.JPG", static_cast<unsigned>(m_rng.between(1, 9999)));
            return text;
        }
        std::string stem = m_rng.pick(FILE_STEMS);
        // Shapes 0 to 2 add a number, 3 and 4 a second stem, 5 a capital, 6 a version prefix, and
        // 7 to 9 leave the stem alone. The capital is computed from the first byte, so entries of
        // FILE_STEMS must start with a lower-case ASCII letter.
        unsigned shape = static_cast<unsigned>(m_rng.between(0, 9));
        if (shape < 3)
            stem += "_" + std::to_string(m_rng.between(1, 300));
        else if (shape < 5)
            stem += "-" + m_rng.pick(FILE_STEMS);
        else if (shape == 5)
            stem[0] = static_cast<char>(stem[0] - 'a' + 'A');
        else if (shape == 6)
            stem = "v" + std::to_string(m_rng.between(1, 9)) + "_" + stem;
        return stem + m_rng.pick(EXTENSIONS);
    }

    // Returns the index of the new folder. Growing m_folders can move its elements, so callers
    // hold indices across this call, not references. Appending is also what keeps parents ahead of
    // children.
    int addFolder(int parent, std::string name, Presence presence = Presence::Both)
    {
        Folder f;
        f.parent = parent;
        f.depth = m_folders[parent].depth + 1;
        f.name = reserve(parent, std::move(name));
        f.rightName = f.name;
        f.presence = presence;
        f.mtime = randomStamp();
        m_folders.push_back(std::move(f));
        return static_cast<int>(m_folders.size() - 1);
    }

    // Appends to m_files and so invalidates pointers into it. Both copies start identical; callers
    // that want a difference plant it later.
    void addFiles(int folder, std::uint64_t count, Presence presence = Presence::Both)
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            File f;
            f.folder = folder;
            f.name = reserve(folder, fileName(f.unicodeName));
            f.rightName = f.name;
            f.size = f.rightSize = randomSize();
            f.seed = m_rng.next();
            f.mtime = f.rightMtime = randomStamp();
            f.presence = presence;
            m_files.push_back(std::move(f));
            ++m_folders[folder].files;
            // Right-only files are left out because the target describes the common tree. Later
            // plantings only remove files from the right or add them there, so the left tree ends
            // with exactly the target number, plus the big files if asked for.
            if (presence == Presence::Both)
                ++m_fileCount;
        }
    }

    // 7% of folders get 0 to 2 files, 60% get 3 to 25, 30% get 26 to 70, and 3% are crowded with
    // 100 to 600.
    std::uint64_t folderFileCount()
    {
        unsigned r = static_cast<unsigned>(m_rng.between(0, 99));
        if (r < 7)
            return m_rng.between(0, 2);
        if (r < 67)
            return m_rng.between(3, 25);
        if (r < 97)
            return m_rng.between(26, 70);
        return m_rng.between(100, 600);
    }

    std::uint64_t subfolderCount(int depth)
    {
        unsigned r = static_cast<unsigned>(m_rng.between(0, 99));
        // A quarter of folders are leaves, half have 1 to 3 children, a fifth 4 to 8 and the last
        // 5% 9 to 15. Project folders get at least two, so a project does not end at its top
        // folder merely by chance.
        std::uint64_t n = r < 25 ? 0 : r < 75 ? m_rng.between(1, 3) : r < 95 ? m_rng.between(4, 8) : m_rng.between(9, 15);
        return depth == 1 ? std::max<std::uint64_t>(n, 2) : n;
    }

    std::string folderName()
    {
        if (m_rng.percent(3))
            return m_rng.pick(UNICODE_FOLDER_NAMES);
        std::string name = m_rng.pick(FOLDER_NAMES);
        if (m_rng.percent(15))
            name += "_" + std::to_string(m_rng.between(1, 40));
        return name;
    }

    // One top-level folder filled breadth-first until its share of files is used up, so that a large
    // share yields a deep tree and a small one a shallow tree.
    void addProject()
    {
        std::uint64_t remaining = m_target - m_fileCount;
        // For a target of 100000 the share is 150 to 16665 files. For small targets the upper
        // bound stays at 300, which keeps the range valid, and the remaining count caps the
        // result.
        std::uint64_t budget = std::min(remaining, m_rng.logUniform(150, std::max<std::uint64_t>(300, m_target / 6)));
        int maxDepth = static_cast<int>(m_rng.between(3, 8));
        struct Pending {
            int parent;
            std::string name;
        };
        std::vector<Pending> queue{{0, m_rng.pick(PROJECT_NAMES)}};
        // Queued folders are created only when their turn comes, so those still waiting when the
        // budget runs out never exist. Indexing with head, rather than an iterator, survives the
        // reallocation that push_back may cause.
        for (std::size_t head = 0; head < queue.size() && budget > 0; ++head) {
            int folder = addFolder(queue[head].parent, queue[head].name);
            std::uint64_t count = std::min(budget, folderFileCount());
            addFiles(folder, count);
            budget -= count;
            if (m_folders[folder].depth < maxDepth) {
                std::uint64_t subs = subfolderCount(m_folders[folder].depth);
                for (std::uint64_t i = 0; i < subs; ++i)
                    queue.push_back({folder, folderName()});
            }
        }
    }

    void addBigFiles()
    {
        // At depth 1 this folder is outside the candidates for one-sided and case-only folders,
        // which start at depth 2, so the differences listed below stay as given.
        int media = addFolder(0, "media");
        struct Big {
            char const* name;
            std::uint64_t mib;
            Presence presence;
            Edit edit;
            std::int64_t mtimeShiftMs;
        };
        // Covers the cases that cost most on large files: equal content, a change only the last
        // byte reveals, one near the start, a time one day off with equal content, and a file
        // missing on the right.
        Big const bigs[] = {{"render_final.mov", 48, Presence::Both, Edit::None, 0},
            {"disk_backup.img", 32, Presence::Both, Edit::FlipLast, 0},
            {"training_set.bin", 24, Presence::Both, Edit::FlipEarly, 0},
            {"camera_raw.mkv", 40, Presence::Both, Edit::None, 0},
            {"scan_hd.tiff", 16, Presence::Both, Edit::None, 86400000},
            {"archive_2021.tar", 20, Presence::LeftOnly, Edit::None, 0}};
        for (Big const& b : bigs) {
            File f;
            f.folder = media;
            f.name = f.rightName = reserve(media, b.name);
            f.size = f.rightSize = b.mib * 1024 * 1024;
            f.seed = m_rng.next();
            f.mtime = randomStamp();
            f.rightMtime = f.mtime.plusMs(b.mtimeShiftMs);
            f.presence = b.presence;
            f.edit = b.edit;
            // The offset 1000 is also stored for files without an edit, where nothing reads it.
            f.flipAt = b.edit == Edit::FlipLast ? f.size - 1 : 1000;
            // Keeps these files out of the pool in plantFileChanges, so no random change is
            // stacked on the planned one.
            f.big = true;
            m_files.push_back(std::move(f));
            ++m_folders[media].files;
        }
    }

    // Climbs to the root, whose parent of -1 ends the loop. Needed while a subtree carries its
    // side only on its top folder, before the inheritance pass has run.
    bool insideOneSided(int folder) const
    {
        for (int f = folder; f >= 0; f = m_folders[f].parent)
            if (m_folders[f].presence != Presence::Both)
                return true;
        return false;
    }

    void plantOneSidedFolders()
    {
        // Subtree file counts: parents come before children, so one backward pass adds them up.
        for (Folder& f : m_folders)
            f.subtreeFiles = f.files;
        for (std::size_t i = m_folders.size(); i-- > 1;)
            m_folders[m_folders[i].parent].subtreeFiles += m_folders[i].subtreeFiles;

        // At 100000 files this asks for 4 folders per side; below 75000 the minimum of 2 applies.
        // The cap of 300 files per subtree keeps the trees mostly alike.
        std::uint64_t wanted = std::max<std::uint64_t>(2, m_target / 25000);
        std::vector<int> candidates;
        for (std::size_t i = 1; i < m_folders.size(); ++i)
            if (m_folders[i].depth >= 2 && m_folders[i].subtreeFiles >= 1 && m_folders[i].subtreeFiles <= 300)
                candidates.push_back(static_cast<int>(i));
        m_rng.shuffle(candidates);
        std::uint64_t taken = 0;
        for (int c : candidates) {
            if (taken == wanted)
                break;
            // The check looks upward only, so a folder above one already taken can still be
            // chosen. The reported count comes from the finished model and includes just the
            // outermost folder.
            if (insideOneSided(c))
                continue;
            m_folders[c].presence = Presence::LeftOnly;
            ++taken;
        }

        // New folders on the right, each with files and sometimes a sub-folder of its own.
        std::vector<int> parents;
        for (std::size_t i = 1; i < m_folders.size(); ++i)
            if (m_folders[i].depth <= 5 && !insideOneSided(static_cast<int>(i)))
                parents.push_back(static_cast<int>(i));
        for (std::uint64_t i = 0; i < wanted; ++i) {
            int folder = addFolder(m_rng.pick(parents), "new_" + folderName(), Presence::RightOnly);
            addFiles(folder, m_rng.between(3, 40), Presence::RightOnly);
            if (m_rng.percent(50)) {
                int sub = addFolder(folder, folderName(), Presence::RightOnly);
                addFiles(sub, m_rng.between(2, 10), Presence::RightOnly);
            }
        }

        // Descendants inherit their folder's side: parents come first.
        for (std::size_t i = 1; i < m_folders.size(); ++i) {
            // One forward pass is enough because the parent already holds its final value when its
            // children are reached.
            Presence parent = m_folders[m_folders[i].parent].presence;
            if (parent != Presence::Both)
                m_folders[i].presence = parent;
        }
        for (File& f : m_files)
            if (m_folders[f.folder].presence != Presence::Both)
                f.presence = m_folders[f.folder].presence;
    }

    void plantFileChanges()
    {
        std::vector<std::size_t> pool;
        for (std::size_t i = 0; i < m_files.size(); ++i)
            if (m_files[i].presence == Presence::Both && !m_files[i].big)
                pool.push_back(i);
        m_rng.shuffle(pool);
        // Each file is handed out at most once, so planted kinds do not pile up on one file and
        // the counts stay separate. Right-only files added further down are not in the pool and
        // need no slot here.
        std::vector<bool> used(m_files.size(), false);
        std::size_t cursor = 0;
        // The next unused file of the shuffled pool that fits; files that do not fit stay for later.
        auto take = [&](auto fits) -> File* {
            // The cursor skips only the used prefix, so a file passed over for being too small is
            // still offered to a later, less strict request. The pointer is good until m_files
            // grows; null means nothing fits and that planting is dropped.
            for (std::size_t k = cursor; k < pool.size(); ++k) {
                std::size_t i = pool[k];
                if (!used[i] && fits(m_files[i])) {
                    used[i] = true;
                    while (cursor < pool.size() && used[pool[cursor]])
                        ++cursor;
                    return &m_files[i];
                }
            }
            return nullptr;
        };
        auto any = [](File const&) { return true; };
        // For a target of 100000 this is 200 rounds, giving up to 200 of each kind; the minimum of
        // 5 keeps every kind likely to appear in small corpora.
        std::uint64_t each = std::max<std::uint64_t>(5, m_target / 500);

        for (std::uint64_t i = 0; i < each; ++i) {
            if (File* f = take([](File const& f) { return f.size >= 1; })) {
                f->edit = Edit::FlipEarly;
                // The flip lands within the first 512 bytes. The size test above is what keeps the
                // subtraction from wrapping: a one-byte file gives the range 0..0.
                f->flipAt = m_rng.between(0, std::min<std::uint64_t>(f->size, 512) - 1);
                // Half keep their time, as after a restore or a same-second edit: only content mode sees them.
                if (m_rng.percent(50))
                    f->rightMtime = f->mtime.plusMs(static_cast<std::int64_t>(m_rng.between(3000, 86400000)));
            }
            // The minimum of 4096 bytes puts the changed byte far behind the region FlipEarly
            // uses.
            if (File* f = take([](File const& f) { return f.size >= 4096; })) {
                f->edit = Edit::FlipLast;
                f->flipAt = f->size - 1;
                if (m_rng.percent(50))
                    f->rightMtime = f->mtime.plusMs(static_cast<std::int64_t>(m_rng.between(3000, 86400000)));
            }
        }
        // The values straddle the 2000 ms tolerance used when counting: 2001 is the smallest that
        // counts as different, 2000 and -2000 the largest that do not. Moving an entry to the
        // wrong list would make the names misleading, though the counts would follow the real
        // shift.
        static constexpr std::int64_t BEYOND[] = {2001, 2500, 60000, 3600000, -86400000, 30LL * 86400000};
        static constexpr std::int64_t WITHIN[] = {1, 500, 1000, 1999, 2000, -1, -1500, -2000};
        for (std::uint64_t i = 0; i < each; ++i) {
            if (File* f = take(any))
                f->rightMtime = f->mtime.plusMs(BEYOND[m_rng.between(0, std::size(BEYOND) - 1)]);
            if (File* f = take(any))
                f->rightMtime = f->mtime.plusMs(WITHIN[m_rng.between(0, std::size(WITHIN) - 1)]);
            if (File* f = take(any)) {
                // Shrinking removes at most half, so a 100-byte file becomes 50 to 99 bytes.
                // Otherwise it grows by at least one byte, which also covers empty files. Either
                // way the sizes differ.
                if (f->size > 16 && m_rng.percent(40))
                    f->rightSize = f->size - m_rng.between(1, f->size / 2);
                else
                    f->rightSize = f->size + m_rng.between(1, 4096);
                // The remaining fifth keep equal times, so there the size is the only quick sign
                // of a change.
                if (m_rng.percent(80))
                    f->rightMtime = f->mtime.plusMs(static_cast<std::int64_t>(m_rng.between(3000, 86400000)));
            }
        }

        std::uint64_t oneSided = std::max<std::uint64_t>(3, m_target / 1000);
        for (std::uint64_t i = 0; i < oneSided; ++i)
            if (File* f = take(any))
                f->presence = Presence::LeftOnly;
        // Right-only files go only into folders present on both sides, the root included;
        // otherwise they would be counted with their one-sided folder instead of singly.
        std::vector<int> folders;
        for (std::size_t i = 0; i < m_folders.size(); ++i)
            if (m_folders[i].presence == Presence::Both)
                folders.push_back(static_cast<int>(i));
        for (std::uint64_t i = 0; i < oneSided; ++i)
            addFiles(m_rng.pick(folders), 1, Presence::RightOnly);

        std::uint64_t caseOnly = std::max<std::uint64_t>(4, m_target / 2000);
        for (std::uint64_t i = 0; i < caseOnly; ++i) {
            File* f = take([](File const& f) { return isAscii(f.name) && hasAsciiLetter(f.name); });
            if (!f)
                break;
            std::string upper = asciiUpper(f->name), lower = asciiLower(f->name);
            // README.md becomes README.MD, and a name already in capitals becomes lower case. The
            // new name has the same lower-case key as the old one, which is reserved in this
            // folder, so it cannot clash with a neighbour on the right.
            f->rightName = f->name != upper ? upper : lower;
            if (f->rightName == f->name)
                f->rightName = std::string(1, static_cast<char>(f->name[0] ^ 0x20)) + f->name.substr(1);
        }
        for (std::uint64_t i = 0; i < std::max<std::uint64_t>(2, caseOnly / 4); ++i) {
            File* f = take(any);
            if (!f)
                break;
            auto const& pair = UNICODE_CASE_PAIRS[i % UNICODE_CASE_PAIRS.size()];
            // A serial number keeps the new name unique in its folder whatever else lives there.
            std::string suffix = "_" + std::to_string(i) + ".txt";
            f->name = reserve(f->folder, pair.first + suffix);
            // Takes everything behind the left stem, counted in bytes, so a number added by
            // reserve appears on both sides: Élan_0.txt pairs with élan_0.txt.
            f->rightName = pair.second + f->name.substr(pair.first.size());
            f->unicodeName = true;
        }
    }

    // Small subtrees only: a reader that pairs paths byte for byte (the bare reader) skips what lies
    // below a renamed folder, and the floor it sets should cover nearly the same files.
    void plantCaseOnlyFolders()
    {
        std::uint64_t wanted = std::max<std::uint64_t>(2, m_target / 30000);
        std::vector<int> candidates;
        for (std::size_t i = 1; i < m_folders.size(); ++i)
            if (m_folders[i].presence == Presence::Both && m_folders[i].depth >= 2 && isAscii(m_folders[i].name)
                && hasAsciiLetter(m_folders[i].name) && m_folders[i].subtreeFiles <= 100)
                candidates.push_back(static_cast<int>(i));
        m_rng.shuffle(candidates);
        for (std::size_t i = 0; i < candidates.size() && i < wanted; ++i) {
            // The folder keeps its left name and changes only rightName. Descendants need no edit
            // here, since finishPaths carries the new name into their right paths.
            Folder& f = m_folders[candidates[i]];
            std::string upper = asciiUpper(f.name);
            f.rightName = upper != f.name ? upper : asciiLower(f.name);
            m_caseOnlyFolders++;
        }
    }

    // Needs final names and parents before children. The root's paths stay empty, which is why its
    // direct children get no leading slash.
    void finishPaths()
    {
        for (std::size_t i = 1; i < m_folders.size(); ++i) {
            Folder& f = m_folders[i];
            Folder const& p = m_folders[f.parent];
            f.leftPath = p.leftPath.empty() ? f.name : p.leftPath + "/" + f.name;
            f.rightPath = p.rightPath.empty() ? f.rightName : p.rightPath + "/" + f.rightName;
        }
    }

    std::uint64_t m_target;
    bool m_big;
    bool m_sparse;
    // The single source of randomness, seeded in the constructor and drawn from only while build()
    // runs.
    Rng m_rng;
    std::vector<Folder> m_folders;
    std::vector<File> m_files;
    std::uint64_t m_fileCount = 0; // files on both sides so far
    std::uint64_t m_caseOnlyFolders = 0;
};

// Deterministic bytes for a file: splitmix64 from the file's seed, stored little-endian byte by byte so
// the content does not depend on the machine. A grown copy shares the shorter one's bytes.
void fillContent(std::uint64_t seed, std::vector<unsigned char>& buffer, std::size_t size)
{
    // Each round stores 8 bytes, so the last one can run up to 7 past size: size 10 writes bytes 0
    // to 15. The spare room also keeps data() non-null for an empty file, which matters because
    // writeFile reads null as a request for a hole.
    if (buffer.size() < size + 8)
        buffer.resize(size + 8);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int k = 0; k < 8; ++k)
            buffer[i + k] = static_cast<unsigned char>(z >> (8 * k));
    }
}

// Prints the text for errno, so call it directly after the failing call. The process ends with
// status 1 and whatever was already written stays on disk.
[[noreturn]] void fail(std::string const& what, std::string const& path)
{
    std::fprintf(stderr, "foldmatch-make-corpus: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
    std::exit(1);
}

using FileTime = decltype(stat::st_mtim);

FileTime toFileTime(Stamp stamp)
{
    FileTime t{};
    t.tv_sec = static_cast<decltype(t.tv_sec)>(stamp.sec);
    t.tv_nsec = static_cast<decltype(t.tv_nsec)>(stamp.nsec);
    return t;
}

// With `data` null the file gets its size as a hole.
void writeFile(std::string const& path, unsigned char const* data, std::size_t size, Stamp mtime)
{
    // O_EXCL makes an existing file an error instead of overwriting it, so two model names that
    // the file system treats as one are noticed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create", path);
    if (!data && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        fail("cannot size", path);
    // A sparse file already has its length from ftruncate, so the write loop is skipped by
    // starting at the end.
    std::size_t done = data ? 0 : size;
    while (done < size) {
        // write may store fewer bytes than asked, hence the loop, and an interrupted call that
        // stored nothing is simply repeated.
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    // Set after the last write, because writing moves the modification time. Access and
    // modification time get the same value.
    FileTime times[2] = {toFileTime(mtime), toFileTime(mtime)};
    if (::futimens(fd, times) != 0)
        fail("cannot set the time of", path);
    // Some file systems report a failed write only at close, so its result is checked too.
    if (::close(fd) != 0)
        fail("cannot close", path);
}

void setFolderTime(std::string const& path, Stamp mtime)
{
    FileTime times[2] = {toFileTime(mtime), toFileTime(mtime)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot set the time of", path);
}

std::string join(std::string const& root, std::string const& rel)
{
    return rel.empty() ? root : root + "/" + rel;
}

void Corpus::write(std::string const& out)
{
    std::string left = out + "/left", right = out + "/right";
    // Model order creates a parent before its children. The first folder has an empty path and so
    // creates left and right themselves, which must not exist yet.
    for (Folder const& f : m_folders) {
        if (f.presence != Presence::RightOnly && ::mkdir(join(left, f.leftPath).c_str(), 0755) != 0)
            fail("cannot create", join(left, f.leftPath));
        if (f.presence != Presence::LeftOnly && ::mkdir(join(right, f.rightPath).c_str(), 0755) != 0)
            fail("cannot create", join(right, f.rightPath));
    }
    std::vector<unsigned char> buffer;
    for (File const& f : m_files) {
        Folder const& folder = m_folders[f.folder];
        // Filled to the larger size because both copies are written from this one buffer. A copy
        // that grew or shrank shares the common prefix with the other.
        if (!m_sparse)
            fillContent(f.seed, buffer, std::max(f.size, f.rightSize));
        unsigned char const* data = m_sparse ? nullptr : buffer.data();
        if (f.presence != Presence::RightOnly)
            writeFile(join(left, folder.leftPath) + "/" + f.name, data, f.size, f.mtime);
        if (f.presence != Presence::LeftOnly) {
            // The flip happens after the left copy is on disk, and data points into this buffer,
            // so only the right copy gets it. XOR with a nonzero value is sure to change the byte,
            // and the next file refills the buffer.
            if (f.edit != Edit::None && !m_sparse)
                buffer[f.flipAt] ^= 0x5A;
            writeFile(join(right, folder.rightPath) + "/" + f.rightName, data, f.rightSize, f.rightMtime);
        }
    }
    // Children before parents: writing inside a folder would move its time again.
    for (std::size_t i = m_folders.size(); i-- > 0;) {
        Folder const& f = m_folders[i];
        if (f.presence != Presence::RightOnly)
            setFolderTime(join(left, f.leftPath), f.mtime);
        if (f.presence != Presence::LeftOnly)
            setFolderTime(join(right, f.rightPath), f.mtime);
    }
}

std::string mib(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Counts what the model really holds rather than what was planned, since a planting is dropped
// when no file fits. The root is not counted as a folder on either side.
std::string Corpus::summaryLine(std::string const& out) const
{
    std::uint64_t leftFiles = 0, rightFiles = 0, leftBytes = 0, rightBytes = 0, leftFolders = 0, rightFolders = 0;
    std::uint64_t early = 0, last = 0, beyond = 0, within = 0, sized = 0, leftOnly = 0, rightOnly = 0;
    std::uint64_t caseOnly = 0, unicode = 0, big = 0, contentSameTime = 0;
    std::uint64_t leftOnlyFolders = 0, rightOnlyFolders = 0, leftOnlyFolderFiles = 0, rightOnlyFolderFiles = 0;
    for (std::size_t i = 1; i < m_folders.size(); ++i) {
        Folder const& f = m_folders[i];
        leftFolders += f.presence != Presence::RightOnly;
        rightFolders += f.presence != Presence::LeftOnly;
        // Only the outermost folder of a one-sided subtree has a parent on both sides, so a
        // removed tree counts as one folder while its files are summed separately.
        bool top = m_folders[f.parent].presence == Presence::Both;
        leftOnlyFolders += top && f.presence == Presence::LeftOnly;
        rightOnlyFolders += top && f.presence == Presence::RightOnly;
    }
    for (File const& f : m_files) {
        Presence folder = m_folders[f.folder].presence;
        if (f.presence != Presence::RightOnly) {
            ++leftFiles;
            leftBytes += f.size;
        }
        if (f.presence != Presence::LeftOnly) {
            ++rightFiles;
            rightBytes += f.rightSize;
        }
        unicode += f.unicodeName;
        big += f.big;
        if (folder == Presence::LeftOnly)
            ++leftOnlyFolderFiles;
        else if (folder == Presence::RightOnly)
            ++rightOnlyFolderFiles;
        else if (f.presence == Presence::LeftOnly)
            ++leftOnly;
        else if (f.presence == Presence::RightOnly)
            ++rightOnly;
        if (f.presence != Presence::Both)
            continue;
        caseOnly += f.rightName != f.name;
        std::int64_t delta = f.rightMtime.engineMs() - f.mtime.engineMs();
        bool timeDiffers = delta > 2000 || delta < -2000;
        // Each common file falls into at most one class, tested in this order: size, then content,
        // then time. In sparse mode no byte was flipped, so a file with an edit is classed by its
        // time alone.
        if (f.rightSize != f.size) {
            ++sized;
        } else if (f.edit != Edit::None && !m_sparse) {
            (f.edit == Edit::FlipEarly ? early : last) += 1;
            // These have equal size and a time within 2 s, so a comparison of size and time calls
            // them equal while one of content does not.
            contentSameTime += !timeDiffers;
        } else if (timeDiffers) {
            ++beyond;
        } else if (f.rightMtime.sec != f.mtime.sec || f.rightMtime.nsec != f.mtime.nsec) {
            ++within;
        }
    }
    char line[1024];
    // The arguments must follow the order of the conversions exactly, as PRIu64 expects 64-bit
    // values. snprintf cuts the line at the buffer's end rather than writing past it.
    std::snprintf(line, sizeof line,
        "corpus %s: left %" PRIu64 " files in %" PRIu64 " folders (%s), right %" PRIu64 " files in %" PRIu64
        " folders (%s); planted: %" PRIu64 " equal-size content changes (%" PRIu64 " early, %" PRIu64
        " last byte only; %" PRIu64 " keep their time), %" PRIu64 " time-only changes > 2 s, %" PRIu64
        " time changes <= 2 s, %" PRIu64 " size changes, %" PRIu64 " left-only and %" PRIu64
        " right-only files, %" PRIu64 " left-only folders (%" PRIu64 " files) and %" PRIu64
        " right-only folders (%" PRIu64 " files), %" PRIu64 " case-only file names and %" PRIu64
        " case-only folder names, %" PRIu64 " non-ASCII file names, %" PRIu64 " big files",
        out.c_str(), leftFiles, leftFolders, mib(leftBytes).c_str(), rightFiles, rightFolders,
        mib(rightBytes).c_str(), early + last, early, last, contentSameTime, beyond, within, sized, leftOnly,
        rightOnly, leftOnlyFolders, leftOnlyFolderFiles, rightOnlyFolders, rightOnlyFolderFiles, caseOnly,
        m_caseOnlyFolders, unicode, big);
    return line;
}

// The four counts foldmatch-cli --summary should print: files and one-sided folders count once each.
std::string Corpus::expectedSummary(bool content) const
{
    std::uint64_t same = 0, different = 0, onlyLeft = 0, onlyRight = 0;
    for (std::size_t i = 1; i < m_folders.size(); ++i) {
        Folder const& f = m_folders[i];
        // Whatever lies below a one-sided folder is covered by the single count for that folder,
        // so nested folders and their files are skipped.
        if (m_folders[f.parent].presence != Presence::Both)
            continue;
        onlyLeft += f.presence == Presence::LeftOnly;
        onlyRight += f.presence == Presence::RightOnly;
    }
    for (File const& f : m_files) {
        if (m_folders[f.folder].presence != Presence::Both)
            continue;
        if (f.presence == Presence::LeftOnly) {
            ++onlyLeft;
            continue;
        }
        if (f.presence == Presence::RightOnly) {
            ++onlyRight;
            continue;
        }
        std::int64_t delta = f.rightMtime.engineMs() - f.mtime.engineMs();
        // Unequal size decides in both modes. Otherwise quick mode looks at the time and content
        // mode at the bytes: a file shifted by 2001 ms is different in quick and same in content,
        // and a flipped file that kept its time is the reverse. Case-only renames alone count as
        // same.
        bool differs = f.rightSize != f.size
            || (content ? f.edit != Edit::None && !m_sparse : (delta > 2000 || delta < -2000));
        (differs ? different : same) += 1;
    }
    char line[256];
    std::snprintf(line, sizeof line,
        "%" PRIu64 " same, %" PRIu64 " different, %" PRIu64 " only left, %" PRIu64 " only right", same, different,
        onlyLeft, onlyRight);
    return line;
}

bool parseCount(char const* text, std::uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so 010 means 8. The
    // checks refuse overflow, empty text and trailing characters, and the look at the first
    // character is there because strtoull turns -1 into a huge value. On failure value is left
    // unchanged.
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != 0 || text[0] == '-')
        return false;
    value = v;
    return true;
}

}

int main(int argc, char** argv)
{
    std::uint64_t files = 100000, seed = DEFAULT_SEED;
    std::string out;
    bool big = false;
    bool sparse = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE.data(), stdout);
            return 0;
        }
        if (arg == "--big") {
            big = true;
            continue;
        }
        if (arg == "--sparse") {
            sparse = true;
            continue;
        }
        // An option given last without its value fails this test and ends up reported as an
        // unexpected argument. A seed of 0 is accepted, a file count of 0 is not. Usage errors
        // return 2, file system errors 1.
        if ((arg == "--files" || arg == "--out" || arg == "--seed") && i + 1 < argc) {
            char const* value = argv[++i];
            if (arg == "--out")
                out = value;
            else if (!parseCount(value, arg == "--files" ? files : seed) || (arg == "--files" && files == 0)) {
                std::fprintf(stderr, "foldmatch-make-corpus: bad value for %s: %s\n", argv[i - 1], value);
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "foldmatch-make-corpus: unexpected argument %s\n%s", argv[i], USAGE.data());
        return 2;
    }
    if (out.empty()) {
        std::fprintf(stderr, "foldmatch-make-corpus: --out DIR is required\n");
        return 2;
    }
    std::error_code ec;
    // An output directory that already exists is fine; only its left and right entries have to be
    // new.
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "foldmatch-make-corpus: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    // Checked before the model is built, so a leftover tree stops the run early and untouched,
    // instead of failing at the first mkdir.
    for (char const* side : {"/left", "/right"}) {
        if (std::filesystem::exists(out + side)) {
            std::fprintf(stderr, "foldmatch-make-corpus: %s%s already exists; remove it or pick another --out\n",
                out.c_str(), side);
            return 1;
        }
    }

    Corpus corpus(files, big, sparse, seed);
    corpus.build();
    corpus.write(out);

    std::string summary = corpus.summaryLine(out);
    // Holds the expected counts for both modes, so the result of a comparison can be checked
    // against this text without rebuilding the model.
    std::string info = summary + "\nexpected quick: " + corpus.expectedSummary(false)
        + "\nexpected content: " + corpus.expectedSummary(true) + "\n";
    std::string infoPath = out + "/corpus-info.txt";
    if (FILE* f = std::fopen(infoPath.c_str(), "w")) {
        std::fputs(info.c_str(), f);
        std::fclose(f);
    } else {
        fail("cannot write", infoPath);
    }
    std::puts(summary.c_str());
    return 0;
}
