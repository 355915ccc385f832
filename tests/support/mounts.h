#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace foldmatch::test {

// A mount made for one test and taken away (lazily, so a descriptor a failed test left open cannot keep
// it) when destroyed. Mounting needs root: `mountsAllowed()` tells, and a test that needs one skips with
// a message elsewhere. CI runs as root.
class ScopedMount {
public:
    // A bind mount of the folder `source` on the folder `target` (both must exist).
    static ScopedMount bind(std::string const& source, std::string const& target)
    {
        ScopedMount m;
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)
            m.m_target = target;
        else
            m.m_error = "bind mount of " + source + " on " + target + ": " + std::strerror(errno);
        return m;
    }

    // A fresh tmpfs of `sizeBytes` on the folder `target`.
    static ScopedMount tmpfs(std::string const& target, std::size_t sizeBytes = 16u << 20)
    {
        ScopedMount m;
        std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
        if (::mount("foldmatch-test", target.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m.m_target = target;
        else
            m.m_error = "tmpfs on " + target + ": " + std::strerror(errno);
        return m;
    }

    // A fresh file system of the kernel's `type` with no device behind it ("mqueue", "proc", ...) on the
    // folder `target`.
    static ScopedMount fileSystem(std::string const& type, std::string const& target)
    {
        ScopedMount m;
        if (::mount(type.c_str(), target.c_str(), type.c_str(), 0, nullptr) == 0)
            m.m_target = target;
        else
            m.m_error = type + " on " + target + ": " + std::strerror(errno);
        return m;
    }

    // Makes this mount read-only from now on (the mount alone: what it shows stays writable elsewhere).
    // Empty, or why not.
    std::string makeReadOnly()
    {
        if (::mount(nullptr, m_target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
            return {};
        return "read-only remount of " + m_target + ": " + std::strerror(errno);
    }

    ScopedMount(ScopedMount&& other) noexcept : m_target(std::move(other.m_target)), m_error(std::move(other.m_error))
    {
        other.m_target.clear();
    }
    ScopedMount& operator=(ScopedMount&&) = delete;
    ScopedMount(ScopedMount const&) = delete;
    ScopedMount& operator=(ScopedMount const&) = delete;
    ~ScopedMount()
    {
        if (!m_target.empty())
            ::umount2(m_target.c_str(), MNT_DETACH);
    }

    bool ok() const { return !m_target.empty(); }
    // Why the mount could not be made.
    std::string const& error() const { return m_error; }

private:
    ScopedMount() = default;
    std::string m_target;
    std::string m_error;
};

inline bool mountsAllowed() { return ::geteuid() == 0; }

// At the top of a test that needs mounts: skips it, with the reason, unless the process may mount.
#define FOLDMATCH_REQUIRE_MOUNTS()                                                                   \
    do {                                                                                             \
        if (!::foldmatch::test::mountsAllowed())                                                     \
            GTEST_SKIP() << "needs root to make bind and tmpfs mounts (CI runs as root)";            \
    } while (0)

}
