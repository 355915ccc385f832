#pragma once

#include "temp_tree.h"

#ifdef _WIN32

#include <gtest/gtest.h>

namespace foldmatch::test {

// Unreadable entries are made with modes, which Windows does not have: such a test fails there
// instead of passing without checking anything (tools/test_windows.sh leaves those tests out).
inline bool delegatedToUnprivilegedRun()
{
    ADD_FAILURE() << "this test makes unreadable entries with modes, which Windows does not have";
    return true;
}

}

#else

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace foldmatch::test {

// Set in the environment of the unprivileged re-run: the file that run creates to show it got as far
// as the test body.
inline constexpr char const* UNPRIVILEGED_MARKER_ENV = "FOLDMATCH_TEST_UNPRIVILEGED_MARKER";

// Tests about unreadable entries call this first and return when it answers true. Root reads every
// file whatever its mode, so under root the running test is executed again, alone, in a child process
// under the "nobody" account (through setpriv from util-linux), and the child's outcome is recorded
// here. Answers false when the body should run in this process: not root, or already the child.
inline bool delegatedToUnprivilegedRun()
{
    if (char const* marker = std::getenv(UNPRIVILEGED_MARKER_ENV)) {
        if (::geteuid() == 0) {
            ADD_FAILURE() << "the unprivileged re-run still has root's user id";
            return true;
        }
        EXPECT_EQ(::close(::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0) << "cannot create " << marker;
        return false;
    }
    if (::geteuid() != 0)
        return false;

    std::string setpriv;
    for (char const* candidate : {"/usr/bin/setpriv", "/bin/setpriv", "/usr/sbin/setpriv", "/sbin/setpriv"})
        if (::access(candidate, X_OK) == 0) {
            setpriv = candidate;
            break;
        }
    if (setpriv.empty()) {
        ADD_FAILURE() << "setpriv (util-linux) is needed to run this test as root";
        return true;
    }

    // The build folder may lie where "nobody" cannot go (/root), so the child runs a copy of this binary
    // from a folder it can traverse; it writes its marker into a folder it may write.
    TempTree box;
    box.mkdir("out");
    box.chmod("out", 0777);
    std::string const marker = box.path("out/ran");
    std::string const copy = box.path("tests");
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot read /proc/self/exe";
        return true;
    }
    std::filesystem::copy_file(std::string(exe, static_cast<std::size_t>(n)), copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));

    ::testing::TestInfo const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string const filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        // A sharded run would hand the single selected test to another shard, and the child would pass
        // without running it.
        if (entry.starts_with("GTEST_") || entry.starts_with(UNPRIVILEGED_MARKER_ENV))
            continue;
        env.emplace_back(entry);
    }
    env.push_back(std::string(UNPRIVILEGED_MARKER_ENV) + "=" + marker);

    std::vector<std::string> args{setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy, filter};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return true;
    }
    if (pid == 0) {
        if (::chdir("/") == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run under \"nobody\" failed (" << filter << "); its output is above";
    struct stat st;
    EXPECT_EQ(::stat(marker.c_str(), &st), 0) << "the run under \"nobody\" did not reach the test body";
    return true;
}

}

#endif
