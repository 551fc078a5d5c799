// CR LF text files.
#include "platform/dos/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vyx {

namespace {

// Makes the rename itself lasting. A directory that cannot be opened or synced only
// loses that guarantee; the file is in place either way.
void SyncDirectory(const std::filesystem::path& file) {
    std::filesystem::path directory = file.parent_path();
    if (directory.empty()) directory = ".";
    const int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    fsync(handle);
    close(handle);
}

// The process's umask can only be read by setting it; it is put back at once.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

DosTextWriter::~DosTextWriter() {
    Close();
}

bool DosTextWriter::Create(const DosFileSystem& files, std::string_view name) {
    Close();
    FinalPath = files.Resolve(name);
    struct stat old {};
    Replacing = stat(FinalPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    OldMode = old.st_mode & 07777;
    OldOwner = old.st_uid;
    OldGroup = old.st_gid;
    std::string pattern = FinalPath.string() + ".XXXXXX";
    const int handle = mkstemp(pattern.data());
    if (handle < 0) return false;
    Handle = handle;
    Failed = false;
    TemporaryPath = pattern;
    return true;
}

void DosTextWriter::Write(std::string_view text) {
    if (Handle < 0) return;
    while (!text.empty() && !Failed) {
        const ssize_t done = write(Handle, text.data(), text.size());
        if (done > 0) {
            text.remove_prefix(static_cast<size_t>(done));
        } else if (!(done < 0 && errno == EINTR)) {
            Failed = true;
        }
    }
}

void DosTextWriter::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

bool DosTextWriter::Close() {
    if (Handle < 0) return false;
    // mkstemp gives 0600. A replaced file keeps what its owner chose (a private file
    // stays private); a new one gets what the user's umask leaves of 0666, as any file
    // the user creates.
    if (Replacing && fchown(Handle, OldOwner, OldGroup) != 0) {
        // Only a privileged process may give a file away; the group alone may still be
        // kept, and a file that keeps neither is still the user's own settings.
        const int ignored = fchown(Handle, static_cast<uid_t>(-1), OldGroup);
        (void)ignored;
    }
    if (fchmod(Handle, Replacing ? OldMode : NewFileMode()) != 0) Failed = true;
    // The new file must be on the disk before it takes the old one's name, or a crash
    // right after the rename could leave an empty file under that name.
    if (fsync(Handle) != 0) Failed = true;
    if (close(Handle) != 0) Failed = true;
    Handle = -1;
    if (!Failed && std::rename(TemporaryPath.c_str(), FinalPath.c_str()) == 0) {
        SyncDirectory(FinalPath);
        return true;
    }
    std::remove(TemporaryPath.c_str());
    return false;
}

bool DosTextReader::Open(const DosFileSystem& files, std::string_view name) {
    Close();
    DosFile file = files.OpenForReading(name);
    if (!file.IsOpen()) return false;
    char buffer[4096];
    for (;;) {
        const size_t got = file.Read(buffer, sizeof buffer);
        Content.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    Opened = true;
    return true;
}

bool DosTextReader::ReadLine(std::string& line) {
    line.clear();
    if (!Opened || AtEnd()) return false;
    while (Position < Content.size()) {
        const char c = Content[Position++];
        if (c == '\n') break;
        if (c == '\r') {
            if (Position < Content.size() && Content[Position] == '\n') ++Position;
            break;
        }
        line.push_back(c);
    }
    return true;
}

void DosTextReader::Close() {
    Opened = false;
    Content.clear();
    Position = 0;
}

}  // namespace vyx
