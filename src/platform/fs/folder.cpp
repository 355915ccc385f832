#include "platform/fs/folder.h"

#include "platform/fs/folder_system.h"

#include <utility>

namespace foldmatch::platform {

Result<Folder> Folder::openBelow(std::span<std::string const> names, std::string const& spelledAs, Create create) const
{
    std::string path = spelledAs;
    auto step = [&](Folder const& from, std::string const& name) -> Result<Folder> {
        path = joinPath(path, name);
        bool made = false;
        auto next = create == Create::Yes ? from.makeChild(name, 0777, made) : from.openChild(name);
        if (!next)
            return osErrorAt(path, next.error().code);
        return next;
    };
    if (names.empty()) {
        // A second hold of this folder, so the caller owns what it gets in every case.
        auto same = duplicate();
        if (!same)
            return osErrorAt(path, same.error().code);
        return same;
    }
    auto folder = step(*this, names[0]);
    for (std::size_t i = 1; folder && i < names.size(); ++i)
        folder = step(folder.value(), names[i]);
    return folder;
}

Result<ParentFolder> openParentOf(std::string const& root, std::string const& path)
{
    auto names = namesBelow(root, path);
    if (!names || names->empty())
        return osErrorAt(path, INVALID_ARGUMENT_CODE);
    Folder top = TRY_AT(root, Folder::openRoot(root));
    Folder folder = TRY(top.openBelow(std::span(*names).first(names->size() - 1), root));
    return ParentFolder{std::move(folder), names->back()};
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_handle(std::exchange(other.m_handle, NO_HANDLE))
    , m_knownSize(other.m_knownSize)
    , m_position(other.m_position)
{
}

FileReader& FileReader::operator=(FileReader&& other) noexcept
{
    if (this != &other) {
        if (m_handle != NO_HANDLE)
            os::closeFile(m_handle);
        m_handle = std::exchange(other.m_handle, NO_HANDLE);
        m_knownSize = other.m_knownSize;
        m_position = other.m_position;
    }
    return *this;
}

FileReader::~FileReader()
{
    if (m_handle != NO_HANDLE)
        os::closeFile(m_handle);
}

Result<std::size_t> FileReader::fill(std::span<std::byte> buffer)
{
    std::size_t total = 0;
    while (total < buffer.size()) {
        std::size_t want = buffer.size() - total;
        // Near the size known at opening, ask for one byte past it: a read that then stops exactly there
        // has met the end, which spares the empty read that would confirm it, while a file that grew
        // still yields its further bytes (and is read on as any other).
        bool toKnownEnd = m_position <= m_knownSize && m_knownSize - m_position < want;
        if (toKnownEnd)
            want = static_cast<std::size_t>(m_knownSize - m_position) + 1;
        std::size_t n = TRY(os::readFile(m_handle, buffer.subspan(total, want)));
        if (n == 0)
            break;
        total += n;
        m_position += n;
        if (toKnownEnd && m_position == m_knownSize)
            break;
    }
    return total;
}

}
