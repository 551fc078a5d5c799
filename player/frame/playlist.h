// M3U playlists: the songs an .m3u or .m3u8 file lists, played in its order, and the
// list of the songs a run played, written for other players to read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vyx {

// Whether a name ends in .m3u or .m3u8 (any letter case).
bool IsPlaylistName(const std::string& name);

struct PlaylistContents {
    std::vector<std::string> Songs;  // as the player is given them, in the list's order
    std::vector<std::string> Notes;  // one line per entry left out, e.g. a missing file
};

// Reads a playlist: one entry a line (LF or CR LF, a UTF-8 byte order mark ignored);
// lines beginning with "#" are comments, #EXTM3U and #EXTINF among them; an entry is a
// path, relative ones taken from the list's directory; a list among the entries is
// read in its place. An entry that names no file, or a URL, is left out with a note.
// False with a line in error when the list itself cannot be read.
bool ReadPlaylist(const std::string& path, PlaylistContents& contents, std::string& error);

// The songs played, as an extended M3U file: the length and title of each, and its
// absolute path, written as each song starts so that a run ended by a signal still
// leaves its list.
class PlaylistWriter {
  public:
    PlaylistWriter() = default;
    ~PlaylistWriter();
    PlaylistWriter(const PlaylistWriter&) = delete;
    PlaylistWriter& operator=(const PlaylistWriter&) = delete;

    // Creates (or empties) the file; false with a line in error.
    bool Open(const std::string& path, std::string& error);
    // title: UTF-8, may be empty.
    void Add(const std::string& song_path, double seconds, const std::string& title);
    // False with a line in error if anything could not be written.
    bool Close(std::string& error);

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

}  // namespace vyx
