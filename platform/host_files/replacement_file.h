// A file written under a temporary name beside its final one and put in place by a
// rename once it is complete, so a failed or interrupted write never leaves half a file
// under the final name.
//
// The temporary has a short name of its own (".vyx-XXXXXX.tmp"), not the final name
// with something added, so every final name the file system takes can be written. A
// process killed outright leaves its temporary behind; the next one that writes in that
// directory removes those of ours (that name, a regular file, the same owner) that are
// older than a day, and never any other file.
#pragma once

#include <string>

namespace vyx {

enum class SyncToDisk { No, Yes };
enum class ReplaceExisting { Yes, No };

class ReplacementFile {
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Removes a temporary that was not put in place.
    ~ReplacementFile() { Discard(); }

    // Creates the temporary in the directory of finalPath; false with errno set.
    bool Create(const std::string& finalPath);
    int Fd() const { return fd_; }
    const std::string& TemporaryPath() const { return temporary_; }
    const std::string& FinalPath() const { return final_; }

    // Gives the file the mode and, where the process may, the owner of the regular file
    // it replaces (a private file stays private), or what the umask leaves of 0666 for a
    // new one; closes it and renames it into place. With ReplaceExisting::No an existing
    // final file is left as it is and the result is false with errno EEXIST. False with
    // errno set on any failure, and the temporary is gone.
    bool Commit(SyncToDisk sync, ReplaceExisting replace = ReplaceExisting::Yes);
    // Closes and removes the temporary (nothing when there is none).
    void Discard();

    // The temporaries of ours in directory that are older than maxAgeSeconds go; a
    // directory is looked through once per process.
    static void RemoveStaleTemporaries(const std::string& directory, long maxAgeSeconds = 24 * 3600);
    // Whether a file name (no directory) has the form our temporaries have.
    static bool IsTemporaryName(const std::string& name);

  private:
    int fd_ = -1;
    std::string temporary_;
    std::string final_;
};

}  // namespace vyx
