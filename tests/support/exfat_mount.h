#pragma once

#include "temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace foldmatch::test {

// An exFAT volume of its own, as a USB stick brings one: a small image formatted by mkfs.exfat, on a loop
// device, mounted through exfat-fuse (the kernel here has no exFAT of its own). The drive does not tell
// letter case apart, has neither hard links nor an atomic swap of two names, and keeps its own trash
// folder at its root. Needs root and the exFAT tools; `error()` says why it could not be made.
class ExfatVolume {
public:
    explicit ExfatVolume(std::string const& mountPoint) : m_mount(mountPoint)
    {
        if (::geteuid() != 0) {
            m_error = "mounting needs root";
            return;
        }
        std::string image = m_images.path("stick.img");
        if (!run("truncate -s 48M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null 2>&1")) {
            m_error = "mkfs.exfat (exfatprogs) failed or is missing";
            return;
        }
        FILE* out = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
        char line[256] = {};
        if (out && std::fgets(line, sizeof line, out))
            m_device = std::string(line, std::strcspn(line, "\n"));
        if (out)
            ::pclose(out);
        if (m_device.empty()) {
            m_error = "no loop device could be set up";
            return;
        }
        if (!run("mount.exfat-fuse '" + m_device + "' '" + m_mount + "' >/dev/null 2>&1")) {
            m_error = "mount.exfat-fuse (exfat-fuse) failed or is missing";
            run("losetup -d '" + m_device + "'");
            m_device.clear();
        }
    }
    ExfatVolume(ExfatVolume const&) = delete;
    ExfatVolume& operator=(ExfatVolume const&) = delete;
    ~ExfatVolume()
    {
        if (m_device.empty())
            return;
        ::umount2(m_mount.c_str(), MNT_DETACH);
        // The FUSE daemon lets the loop device go once it has seen the unmount.
        for (int i = 0; i < 50 && !run("losetup -d '" + m_device + "' 2>/dev/null"); ++i)
            ::usleep(100000);
    }

    // Unmounts the drive and mounts it again, as when it is pulled out and put back: the drive has no
    // inode numbers of its own, so its entries are numbered anew. False when it could not be mounted
    // again.
    bool replug()
    {
        if (m_device.empty() || ::umount2(m_mount.c_str(), 0) != 0)
            return false;
        // The FUSE daemon lets the device go once it has seen the unmount.
        for (int i = 0; i < 50; ++i) {
            if (run("mount.exfat-fuse '" + m_device + "' '" + m_mount + "' >/dev/null 2>&1"))
                return true;
            ::usleep(100000);
        }
        return false;
    }

    bool ok() const { return m_error.empty(); }
    std::string const& error() const { return m_error; }

private:
    static bool run(std::string const& command) { return std::system(command.c_str()) == 0; }

    TempTree m_images;
    std::string m_mount;
    std::string m_device;
    std::string m_error;
};

#define FOLDMATCH_REQUIRE_EXFAT(volume)                                                                                        \
    if (!(volume).ok())                                                                                                        \
    GTEST_SKIP() << "no exFAT volume: " << (volume).error()

}
