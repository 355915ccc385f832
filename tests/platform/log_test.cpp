#include "platform/log.h"
#include "support/environment.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace foldmatch::test {

namespace {

// Points the log at a fresh folder for the test and restores the environment afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (char const* name : {"LOCALAPPDATA", "XDG_STATE_HOME", "HOME", "TMPDIR"}) {
            char const* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setEnvironment("LOCALAPPDATA", tree.root().c_str());
    }
    void TearDown() override
    {
        for (auto const& [name, value] : saved) {
            if (value)
                setEnvironment(name.c_str(), value->c_str());
            else
                unsetEnvironment(name.c_str());
        }
    }

    static std::string read(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string logPath() { return tree.path("Foldmatch/foldmatch.log"); }

    TempTree tree;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}

TEST_F(LogTest, LinesCarryTheLocalTimeAndTheTextAsGiven)
{
    platform::logLine("compare started (quick): /a <> /b");
    platform::logLine("two\nlines\n");
    std::string text = read(logPath());
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d compare started \(quick\): /a <> /b\n)"
                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d two\nlines\n\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogTest, RotatesOnlyAboveOneMebibyte)
{
    tree.mkdir("Foldmatch");
    tree.write("Foldmatch/foldmatch.log.old", "older");
    tree.write("Foldmatch/foldmatch.log", std::string(platform::LOG_ROTATE_BYTES, 'x'));
    platform::logLine("at the limit");
    std::string current = read(logPath());
    EXPECT_EQ(current.size(), platform::LOG_ROTATE_BYTES + 20 + std::string("at the limit\n").size());
    EXPECT_EQ(read(tree.path("Foldmatch/foldmatch.log.old")), "older");

    platform::logLine("rotated");
    EXPECT_EQ(read(tree.path("Foldmatch/foldmatch.log.old")), current);
    std::string fresh = read(logPath());
    EXPECT_EQ(fresh.substr(20), "rotated\n");
}

TEST_F(LogTest, FailedRotationStillAppends)
{
    tree.mkdir("Foldmatch/foldmatch.log.old/blocker"); // a non-empty folder cannot be replaced by a rename
    tree.write("Foldmatch/foldmatch.log", std::string(platform::LOG_ROTATE_BYTES + 1, 'x'));
    testing::internal::CaptureStderr();
    platform::logLine("still here");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[foldmatch] log rotation failed: ")) << err;
    EXPECT_TRUE(read(logPath()).ends_with(" still here\n"));
}

TEST_F(LogTest, UnusableFolderGoesToStandardError)
{
    tree.write("Foldmatch", "a file where the folder should be");
    testing::internal::CaptureStderr();
    platform::logLine("ERROR: copy left -> right failed: x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[foldmatch] ERROR: copy left -> right failed: x\n");

    std::remove(tree.path("Foldmatch").c_str());
    tree.mkdir("Foldmatch/foldmatch.log"); // cannot be opened for appending
    testing::internal::CaptureStderr();
    platform::logLine("text");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[foldmatch] log open failed: ")) << err;
    EXPECT_TRUE(err.ends_with(" \u2014 text\n")) << err;
}

#ifndef _WIN32
namespace {

// Two child processes that log `lines` lines each at every round, both let go at the same moment by a
// barrier they share with this process; they end when destroyed.
class TwoLoggingProcesses {
public:
    explicit TwoLoggingProcesses(int lines)
    {
        void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        m_shared = new (shared) Shared;
        pthread_barrierattr_t attr;
        ::pthread_barrierattr_init(&attr);
        ::pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        ::pthread_barrier_init(&m_shared->barrier, &attr, 3);
        ::pthread_barrierattr_destroy(&attr);
        std::fflush(stdout);
        std::fflush(stderr);
        for (int id = 0; id < 2; ++id) {
            m_pids[id] = ::fork();
            if (m_pids[id] < 0) {
                // The first child would wait at the barrier for ever.
                if (id == 1)
                    ::kill(m_pids[0], SIGKILL);
                throw std::runtime_error("fork failed");
            }
            if (m_pids[id] == 0) {
                for (int round = 0;; ++round) {
                    ::pthread_barrier_wait(&m_shared->barrier);
                    if (m_shared->stop)
                        ::_exit(0);
                    for (int i = 0; i < lines; ++i)
                        platform::logLine("process " + std::to_string(id) + " round " + std::to_string(round) + " line " + std::to_string(i));
                    ::pthread_barrier_wait(&m_shared->barrier);
                }
            }
        }
    }
    ~TwoLoggingProcesses()
    {
        m_shared->stop = true;
        ::pthread_barrier_wait(&m_shared->barrier);
        for (pid_t pid : m_pids) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        ::pthread_barrier_destroy(&m_shared->barrier);
        ::munmap(m_shared, sizeof(Shared));
    }
    TwoLoggingProcesses(TwoLoggingProcesses const&) = delete;
    TwoLoggingProcesses& operator=(TwoLoggingProcesses const&) = delete;

    // Lets both log their lines, and returns when both are done.
    void round()
    {
        ::pthread_barrier_wait(&m_shared->barrier);
        ::pthread_barrier_wait(&m_shared->barrier);
    }

private:
    struct Shared {
        pthread_barrier_t barrier;
        bool stop = false;
    };
    Shared* m_shared = nullptr;
    pid_t m_pids[2] = {-1, -1};
};

}

// Two processes (the window and a command-line run) logging at once as the log outgrows the limit: one
// of them rotates it, the other appends to the fresh log, so the old log is the very file that outgrew
// the limit and no line is lost. Each round lets both go at once on a log just past the limit (a sparse
// file, so a round costs little). Fresh processes meet at the rotation far more often than ones that
// have run a while, so a new pair is started every other round.
TEST_F(LogTest, TwoProcessesRotateOnceAndLoseNoLine)
{
    constexpr int PAIRS = 40;
    constexpr int ROUNDS_PER_PAIR = 2;
    constexpr int LINES = 5;
    tree.mkdir("Foldmatch");
    std::string const oldPath = tree.path("Foldmatch/foldmatch.log.old");
    for (int pair = 0; pair < PAIRS; ++pair) {
        TwoLoggingProcesses logging(LINES);
        for (int round = 0; round < ROUNDS_PER_PAIR; ++round) {
            SCOPED_TRACE("pair " + std::to_string(pair) + ", round " + std::to_string(round));
            std::remove(oldPath.c_str());
            int log = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(log, 0);
            ASSERT_EQ(::ftruncate(log, static_cast<off_t>(platform::LOG_ROTATE_BYTES + 1)), 0);
            struct stat full{};
            ASSERT_EQ(::fstat(log, &full), 0);
            ::close(log);

            logging.round();

            struct stat old{};
            ASSERT_EQ(::stat(oldPath.c_str(), &old), 0);
            EXPECT_EQ(old.st_ino, full.st_ino) << "the old log is not the log that outgrew the limit: rotated twice";
            std::istringstream lines(read(logPath()));
            std::map<std::string, int> seen;
            for (std::string line; std::getline(lines, line);)
                ++seen[line.size() > 20 ? line.substr(20) : line];
            EXPECT_EQ(seen.size(), std::size_t(2 * LINES));
            for (auto const& [text, count] : seen)
                EXPECT_EQ(count, 1) << text;
            if (HasFailure())
                return;
        }
    }
}

#endif

// The Linux fallbacks; the Windows ones are in windows_platform_test.cpp.
#ifndef _WIN32
TEST_F(LogTest, FolderFallbacks)
{
    unsetEnvironment("LOCALAPPDATA");
    setEnvironment("XDG_STATE_HOME", "/state");
    EXPECT_EQ(platform::logFolder(), "/state/Foldmatch");
    unsetEnvironment("XDG_STATE_HOME");
    setEnvironment("HOME", "/home/u");
    EXPECT_EQ(platform::logFolder(), "/home/u/.local/state/Foldmatch");
    unsetEnvironment("HOME");
    setEnvironment("TMPDIR", tree.root().c_str());
    EXPECT_EQ(platform::logFolder(), tree.path("Foldmatch"));
    platform::logLine("in the temporary folder");
    EXPECT_TRUE(read(logPath()).ends_with(" in the temporary folder\n"));
}
#endif

TEST_F(LogTest, ConcurrentLinesNeverInterleave)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                platform::logLine(std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& th : threads)
        th.join();
    std::istringstream lines(read(logPath()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        std::string text = line.substr(20);
        EXPECT_EQ(text, std::string(100, text[0]));
    }
    EXPECT_EQ(count, 800);
}

}
