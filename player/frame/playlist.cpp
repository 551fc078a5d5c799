// Reading and writing M3U playlists.
#include "player/frame/playlist.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "player/frame/options.h"
#include "platform/dos/file_system.h"

namespace vyx {
namespace {

namespace fs = std::filesystem;

// Lists within lists are read up to this depth, so one that names itself ends.
constexpr int DeepestList = 8;

// Only text is folded, and only its ASCII letters, so end must be given in lower case. For "A.M3U"
// and ".m3u" the comparison starts at index 5 - 4 = 1.
bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// An entry names a song the way the command line does: the extension rule applies,
// and a name that differs only in letter case is found too.
bool SongExists(const fs::path& path) {
    // The error_code overloads keep an unreadable path from throwing; it just counts as not found.
    std::error_code error;
    if (fs::is_regular_file(path, error)) return true;
    const fs::path named = FormSongFileName(path.string()).Opened;
    if (fs::is_regular_file(named, error)) return true;
    // A bare name has no parent path, so its letter case is matched in the current directory.
    const fs::path directory = named.has_parent_path() ? named.parent_path() : ".";
    return fs::is_regular_file(DosFileSystem(directory).Resolve(named.filename().string()), error);
}

// Nested calls append to the same contents, which puts a nested list's songs exactly where its
// entry stood.
bool ReadList(const std::string& path, PlaylistContents& contents, std::string& error, int depth) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    const fs::path directory = fs::path(path).parent_path();
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Left in place, the mark would hide the "#" of a first line such as #EXTM3U, which would
        // then be taken for a song name.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line.erase(0, first);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const std::string where = path + ":" + std::to_string(number) + ": " + line + ": ";
        if (line.starts_with("file://")) line.erase(0, 7);
        if (line.find("://") != std::string::npos) {
            contents.Notes.push_back(where + "not a local file, left out");
            continue;
        }
        fs::path entry(line);
        if (entry.is_relative() && !directory.empty()) entry = directory / entry;
        // The outer list is depth 0. A list name that is no regular file falls through to the song
        // check and gets its note there.
        if (IsPlaylistName(line) && depth < DeepestList && fs::is_regular_file(entry)) {
            std::string nested;
            // A nested list that fails costs only a note; songs it added before failing stay, and
            // the outer list reads on.
            if (!ReadList(entry.string(), contents, nested, depth + 1)) contents.Notes.push_back(nested);
            continue;
        }
        if (!SongExists(entry)) {
            contents.Notes.push_back(where + "No such file, left out");
            continue;
        }
        // The joined path is stored, not the name SongExists matched, so whoever opens it has to
        // apply the extension and letter case rules again.
        contents.Songs.push_back(entry.string());
    }
    // getline ends the loop at the end of the file and on a read error alike; only bad() tells
    // them apart.
    if (in.bad()) {
        error = path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace

bool IsPlaylistName(const std::string& name) {
    return EndsWithIgnoringCase(name, ".m3u") || EndsWithIgnoringCase(name, ".m3u8");
}

// Songs and notes are added to what contents already holds; nothing is cleared first.
bool ReadPlaylist(const std::string& path, PlaylistContents& contents, std::string& error) {
    return ReadList(path, contents, error, 0);
}

// After an explicit Close this does nothing more, as file_ is null by then.
PlaylistWriter::~PlaylistWriter() {
    std::string ignored;
    Close(ignored);
}

bool PlaylistWriter::Open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A header that cannot be written does not fail Open; failed_ keeps it for Close to report.
    failed_ = std::fputs("#EXTM3U\n", file_) < 0 || std::fflush(file_) != 0;
    return true;
}

void PlaylistWriter::Add(const std::string& song_path, double seconds, const std::string& title) {
    if (file_ == nullptr) return;
    std::error_code ignored;
    // On an error this is empty, and the path is then written as it was given.
    const fs::path absolute = fs::absolute(song_path, ignored);
    std::string shown = title.empty() ? fs::path(song_path).filename().string() : title;
    // A line end inside a title or a name would start a new entry.
    for (char& c : shown)
        if (c == '\n' || c == '\r') c = ' ';
    const std::string line = "#EXTINF:" + std::to_string(std::lround(seconds)) + "," + shown + "\n" +
                             (absolute.empty() ? song_path : absolute.string()) + "\n";
    // failed_ is only ever added to, so one failed write still shows in Close after later ones
    // succeed.
    failed_ |= std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0;
}

bool PlaylistWriter::Close(std::string& error) {
    if (file_ == nullptr) return !failed_;
    // fclose writes out what is still buffered, so its result counts as a write too.
    failed_ |= std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed_) error = path_ + ": the list of songs played could not be written";
    return !failed_;
}

}  // namespace vyx
