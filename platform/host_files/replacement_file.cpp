// Temporaries beside the final name, and the removal of stale ones.
#include "platform/host_files/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

namespace vyx {
namespace {

constexpr char Prefix[] = ".vyx-";
constexpr char Suffix[] = ".tmp";
constexpr size_t RandomLength = 6;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The umask from /proc, which (unlike setting and resetting it) other threads creating
// files at the same moment cannot notice.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            }
        }
        std::fclose(status);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplacementFile::IsTemporaryName(const std::string& name) {
    const size_t prefix = sizeof Prefix - 1, suffix = sizeof Suffix - 1;
    if (name.size() != prefix + RandomLength + suffix) return false;
    if (name.compare(0, prefix, Prefix) != 0) return false;
    if (name.compare(prefix + RandomLength, suffix, Suffix) != 0) return false;
    for (size_t i = prefix; i < prefix + RandomLength; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void ReplacementFile::RemoveStaleTemporaries(const std::string& directory, long maxAgeSeconds) {
    static std::mutex mutex;
    static std::set<std::string> looked;
    {
        std::lock_guard lock(mutex);
        if (!looked.insert(directory).second) return;
    }
    const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return;
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime <= maxAgeSeconds) continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool ReplacementFile::Create(const std::string& finalPath) {
    Discard();
    final_ = finalPath;
    const std::string directory = DirectoryOf(finalPath);
    RemoveStaleTemporaries(directory);
    std::string name = (directory == "/" ? std::string() : directory) + "/" + Prefix +
                       std::string(RandomLength, 'X') + Suffix;
    const int fd = ::mkostemps(name.data(), sizeof Suffix - 1, O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    temporary_ = name;
    return true;
}

bool ReplacementFile::Commit(SyncToDisk sync, ReplaceExisting replace) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    auto fail = [this] {
        const int saved = errno;
        Discard();
        errno = saved;
        return false;
    };
    struct stat old {};
    const bool replacing = ::stat(final_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && replace == ReplaceExisting::Yes) {
        // Only a privileged process may give a file away; the group alone may still be
        // kept, and a file that keeps neither is still the user's own.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
        if (::fchmod(fd_, old.st_mode & 07777) != 0) return fail();
    } else if (::fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
        return fail();
    }
    // The new file must be on the disk before it takes the old one's name, or a crash
    // right after the rename could leave an empty file under that name.
    if (sync == SyncToDisk::Yes && ::fsync(fd_) != 0) return fail();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail();
    int moved;
    if (replace == ReplaceExisting::Yes) {
        moved = ::rename(temporary_.c_str(), final_.c_str());
    } else {
        // link() fails when the target exists, so nothing is replaced by accident.
        moved = ::link(temporary_.c_str(), final_.c_str());
        if (moved == 0) ::unlink(temporary_.c_str());
    }
    if (moved != 0) return fail();
    temporary_.clear();
    if (sync == SyncToDisk::Yes) SyncDirectory(DirectoryOf(final_));
    return true;
}

void ReplacementFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace vyx
