#pragma once

#include "test_trash.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foldmatch::test {

// Every entry below `root`, one line each, by its path relative to `root`: its type, permissions and
// inode number, and for a file its size, time and bytes, for a link its target and time. What an undo
// puts back comes from the trash by a rename, so it is the very file it was. A folder's time is left out:
// it changes with every entry put in or taken out, and nothing sets it back.
inline std::string treeDigest(std::string const& root)
{
    std::vector<std::filesystem::path> paths;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::ostringstream out;
    for (auto const& path : paths) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) {
            out << path.lexically_relative(root).string() << " vanished\n";
            continue;
        }
        out << path.lexically_relative(root).string() << ' ' << std::oct << (st.st_mode & 07777) << std::dec << ' ' << st.st_ino;
        if (S_ISDIR(st.st_mode)) {
            out << " folder";
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            out << " link " << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << " -> " << std::string(target, n > 0 ? n : 0);
        } else if (S_ISREG(st.st_mode)) {
            out << " file " << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ' << readFile(path);
        } else {
            out << " other";
        }
        out << '\n';
    }
    return out.str();
}

// The digest's line of the entry `rel`, empty when it is not there.
inline std::string digestLine(std::string const& digest, std::string const& rel)
{
    std::istringstream in(digest);
    for (std::string line; std::getline(in, line);)
        if (line.substr(0, line.find(' ')) == rel)
            return line;
    return {};
}

// The digest without the entries at or below any of `rels`.
inline std::string digestWithout(std::string const& digest, std::vector<std::string> const& rels)
{
    std::istringstream in(digest);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::string path = line.substr(0, line.find(' '));
        bool dropped = false;
        for (std::string const& rel : rels)
            dropped = dropped || path == rel || path.starts_with(rel + "/");
        if (!dropped)
            out += line + "\n";
    }
    return out;
}

}
