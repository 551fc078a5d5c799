// Files and directory search with DOS name rules on the host's file system.
#include "platform/dos/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vyx {

namespace {

// Folds by hand instead of with toupper, so the result does not depend on the locale and bytes
// above 0x7F, as in UTF-8 names, compare unchanged.
char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The attribute bits that a host entry shows through DOS.
uint8_t AttributesOf(const std::string& name, const struct stat& status) {
    uint8_t attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= DosAttribute::Directory;
    } else if (S_ISREG(status.st_mode)) {
        attributes |= DosAttribute::Archive;
    } else {
        // Pipes, sockets and devices are nothing a DOS program could open as a file.
        attributes |= DosAttribute::System;
    }
    if (!name.empty() && name[0] == '.') attributes |= DosAttribute::Hidden;
    // ReadOnly means that nobody has a write bit, not that this process lacks one: mode 0444 sets
    // it, 0644 does not, whoever owns the file.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= DosAttribute::ReadOnly;
    return attributes;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
    // Iterative wildcard match with one backtracking point for the latest '*'.
    size_t p = 0, n = 0;
    // Only the latest '*' needs remembering, since a longer run for an earlier one could not match
    // anything that this one cannot. With "*.vyx" and "a.b.vyx", the first dot matches but 'b'
    // fails against 'v'; the star then takes one more character at a time until the second dot,
    // from where the rest matches.
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so that a '*' in the pattern stays a wildcard even
        // where the name itself holds a '*'.
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so what is left of the pattern may only be stars, which match
    // nothing: "a*" finds "a", but "a?" does not.
    return p == pattern.size();
}

std::optional<DosDirectoryEntry> DosDirectorySearch::FindNext() {
    if (NextIndex >= Matches.size()) return std::nullopt;
    return Matches[NextIndex++];
}

// The whole directory is read here and FindNext only walks the result, so files created or deleted
// during a search do not disturb it. A directory that cannot be opened gives an empty search.
DosDirectorySearch DosFileSystem::FindFirst(std::string_view pattern, uint8_t attributeMask) const {
    constexpr uint8_t special = DosAttribute::Hidden | DosAttribute::System |
                                DosAttribute::VolumeLabel | DosAttribute::Directory;
    DosDirectorySearch search;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(CurrentDirectory, error)) {
        const std::string name = item.path().filename().string();
        if (!MatchesDosPattern(pattern, name)) continue;
        struct stat status {};
        // stat follows links, so a link to a file is listed as that file. The lstat fallback keeps
        // a link whose target is gone; an entry that fails both, such as one just deleted, is
        // skipped.
        if (stat(item.path().c_str(), &status) != 0 && lstat(item.path().c_str(), &status) != 0)
            continue;
        DosDirectoryEntry entry{name, AttributesOf(name, status), 0};
        if (S_ISLNK(status.st_mode)) entry.Attributes = DosAttribute::System;  // a dangling link
        // ReadOnly and Archive never exclude an entry. With the mask 0x10, a hidden directory
        // (0x12) still has 0x02 outside the mask and is left out, while a visible one (0x10)
        // passes.
        if ((entry.Attributes & special & ~attributeMask) != 0) continue;
        if (S_ISREG(status.st_mode)) entry.Size = static_cast<int64_t>(status.st_size);
        search.Matches.push_back(std::move(entry));
    }
    std::sort(
        search.Matches.begin(), search.Matches.end(),
        [](const DosDirectoryEntry& a, const DosDirectoryEntry& b) { return a.Name < b.Name; });
    return search;
}

std::filesystem::path DosFileSystem::Resolve(std::string_view name) const {
    // An absolute name replaces CurrentDirectory in this join, as the path operator defines it.
    std::filesystem::path exact = CurrentDirectory / std::filesystem::path(name);
    std::error_code error;
    // symlink_status does not follow links, so a dangling link of that exact name still counts as
    // existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
    std::optional<std::string> best;
    for (const auto& item : std::filesystem::directory_iterator(CurrentDirectory, error)) {
        std::string candidate = item.path().filename().string();
        // The host lists a directory in no fixed order. Keeping the smallest name in byte order
        // makes the choice repeatable: "readme" finds "README" before "Readme".
        if (EqualIgnoringCase(candidate, name) && (!best || candidate < *best))
            best = std::move(candidate);
    }
    return best ? CurrentDirectory / *best : exact;
}

DosFile DosFileSystem::OpenForReading(std::string_view name) const {
    DosFile file;
    const std::filesystem::path path = Resolve(name);
    // Non-blocking, so that opening a pipe never waits; regular files ignore the flag.
    const int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return file;
    struct stat status {};
    // The check is made on the open handle, not on the path, so it concerns the very file that
    // will be read even if the name has since been given to another.
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(handle);
        return file;
    }
    file.Handle = handle;
    file.ByteSize = static_cast<int64_t>(status.st_size);
    return file;
}

DosFile::DosFile(DosFile&& other) noexcept : Handle(other.Handle), ByteSize(other.ByteSize) {
    // The handle has one owner; without this, both objects would close the same descriptor.
    other.Handle = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, or its descriptor would leak. The self-assignment
        // test above keeps this from closing the file being moved.
        Close();
        Handle = other.Handle;
        ByteSize = other.ByteSize;
        other.Handle = -1;
    }
    return *this;
}

DosFile::~DosFile() {
    Close();
}

size_t DosFile::Read(void* buffer, size_t length) {
    if (Handle < 0) return 0;
    size_t done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < length) {
        // One read may deliver less than was asked, so the loop goes on until the buffer is full,
        // the file ends or an error occurs. Callers such as DosTextReader::Open take a short count
        // as the end.
        const ssize_t got = read(Handle, bytes + done, length - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

void DosFile::Close() {
    if (Handle >= 0) close(Handle);
    // Marks the file as closed, so the destructor or a second Close does nothing.
    Handle = -1;
}

}  // namespace vyx
