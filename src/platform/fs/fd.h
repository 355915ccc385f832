#pragma once

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace foldmatch::platform {

// An open descriptor, closed when destroyed. Only the POSIX backend of platform/fs uses it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The path the kernel holds for an open descriptor: where the entry is now, with no lookup by name. Nothing
// when it cannot be read or is no absolute path (an entry removed since, a pseudo file).
inline std::optional<std::string> pathOf(int fd)
{
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, PATH_MAX> buffer;
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/')
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}
