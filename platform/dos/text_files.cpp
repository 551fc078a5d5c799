// CR LF text files.
#include "platform/dos/text_files.h"

#include <unistd.h>

#include <cerrno>

namespace vyx {

DosTextWriter::~DosTextWriter() {
    // A file still open here is committed, not dropped, unless a write failed; the result is lost,
    // so a caller who needs it calls Close first.
    Close();
}

bool DosTextWriter::Create(const DosFileSystem& files, std::string_view name) {
    Close();
    Failed = false;
    return File.Create(files.Resolve(name).string());
}

void DosTextWriter::Write(std::string_view text) {
    if (File.Fd() < 0) return;
    while (!text.empty() && !Failed) {
        const ssize_t done = write(File.Fd(), text.data(), text.size());
        if (done > 0) {
            text.remove_prefix(static_cast<size_t>(done));
        } else if (!(done < 0 && errno == EINTR)) {
            // Anything but an interrupted call, even a return of 0, ends the loop here; the flag
            // then makes later writes do nothing and Close discard the file.
            Failed = true;
        }
    }
}

void DosTextWriter::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

bool DosTextWriter::Close() {
    if (File.Fd() < 0) return false;
    if (Failed) {
        File.Discard();
        return false;
    }
    // A replaced file keeps what its owner chose (a private file stays private); a new
    // one gets what the user's umask leaves of 0666, as any file the user creates.
    return File.Commit(SyncToDisk::Yes);
}

bool DosTextReader::Open(const DosFileSystem& files, std::string_view name) {
    Close();
    DosFile file = files.OpenForReading(name);
    if (!file.IsOpen()) return false;
    char buffer[4096];
    for (;;) {
        const size_t got = file.Read(buffer, sizeof buffer);
        Content.append(buffer, got);
        // A short read marks the end, so a file of exactly 4096 bytes takes a second read that
        // returns 0.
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
            // Taking both bytes of a pair makes "a\r\nb" two lines, with no empty one between.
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
    // Goes back to 0 together with the text, since Rest would throw for a position beyond the
    // content's size.
    Position = 0;
}

}  // namespace vyx
