#include "platform/host_audio/wav_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vyx {
namespace {

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// A stream whose length is not known when the header goes out says it is as long as
// RIFF sizes can tell; readers then take the data up to the stream's end.
constexpr uint32_t UnknownDataSize = 0xFFFFFFFFu - WavAudio::HeaderSize;

}  // namespace

WavAudio::~WavAudio() {
    std::string ignored;
    Close(ignored);
}

bool WavAudio::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
        if (::isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal; send the WAV data to a file or a pipe";
            return false;
        }
        to_stdout_ = true;
        file_ = stdout;
    } else {
        struct stat target {};
        const bool exists = ::stat(path.c_str(), &target) == 0;
        if (exists && !S_ISREG(target.st_mode)) {
            // A device or a pipe is written as it is; renaming onto it would replace it.
            file_ = std::fopen(path.c_str(), "wb");
        } else {
            // A link keeps pointing at the render: the file it names is the one replaced.
            char* target_path = exists ? ::realpath(path.c_str(), nullptr) : nullptr;
            if (target_path != nullptr) {
                final_path_ = target_path;
                std::free(target_path);
            } else {
                final_path_ = path;
            }
            // Beside the final name, so the rename at the end stays on one file system.
            temp_path_ = final_path_ + ".part-XXXXXX";
            const int fd = ::mkstemp(temp_path_.data());
            if (fd >= 0) {
                // mkstemp makes the file private; the finished file gets the usual mode.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::fchmod(fd, exists ? (target.st_mode & 07777) : (0666 & ~mask));
                file_ = ::fdopen(fd, "wb");
                if (file_ == nullptr) ::close(fd);
            }
            if (file_ == nullptr) {
                const int saved = errno;
                if (fd >= 0) ::unlink(temp_path_.c_str());
                temp_path_.clear();
                errno = saved;
            }
        }
    }
    if (file_ == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A render writes far faster than real time; a large buffer keeps the write calls
    // few. The card renders straight into it, so the bytes are copied once on their way
    // to the file. Standard output keeps the buffering it was given.
    if (!to_stdout_) {
        std::setvbuf(file_, nullptr, _IONBF, 0);
        buffer_.resize(FileBufferBytes + StepSamples);
        own_buffer_ = true;
    }
    seekable_ = !to_stdout_ || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) >= 0;
    if (seekable_) {
        struct stat opened {};
        seekable_ = ::fstat(::fileno(file_), &opened) == 0 && S_ISREG(opened.st_mode);
    }
    // A placeholder header; Close writes the real sizes where the file can seek.
    WriteHeader();
    if (failure_.empty()) return true;
    error = failure_;
    Discard();
    return false;
}

void WavAudio::NoteError(int error_number) {
    if (failure_.empty()) failure_ = path_ + ": " + std::strerror(error_number);
}

void WavAudio::Write(const void* data, size_t size) {
    if (file_ == nullptr || !failure_.empty()) return;
    if (own_buffer_) {
        if (pending_ + size > buffer_.size()) Flush();
        if (!failure_.empty()) return;
        std::memcpy(buffer_.data() + pending_, data, size);
        pending_ += size;
        return;
    }
    if (std::fwrite(data, 1, size, file_) != size) NoteError(errno != 0 ? errno : EIO);
}

void WavAudio::Flush() {
    const size_t size = std::exchange(pending_, 0);
    if (file_ == nullptr || !failure_.empty() || size == 0) return;
    if (std::fwrite(buffer_.data(), 1, size, file_) != size) NoteError(errno != 0 ? errno : EIO);
}

void WavAudio::WriteHeader() {
    // RIFF sizes are 32-bit; a longer run keeps its bytes but caps the header.
    uint32_t data_size =
        static_cast<uint32_t>(std::min<uint64_t>(samples_written_, 0xFFFFFFFFu - HeaderSize));
    if (!seekable_) data_size = UnknownDataSize;
    const uint32_t pad = seekable_ ? data_size & 1 : 0;
    const uint32_t rate = rate_hz_ != 0 ? rate_hz_ : card_.RateHz();
    std::array<uint8_t, HeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], HeaderSize - 8 + data_size + pad);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], 1);  // PCM
    PutLe16(&h[22], 1);  // mono
    PutLe32(&h[24], rate);
    PutLe32(&h[28], rate);  // bytes per second: one byte per sample
    PutLe16(&h[32], 1);     // block align
    PutLe16(&h[34], 8);     // bits per sample
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], data_size);
    Flush();
    if (seekable_ && std::fseek(file_, 0, SEEK_SET) != 0) NoteError(errno);
    Write(h.data(), h.size());
    Flush();
}

void WavAudio::Discard() {
    if (file_ != nullptr && !to_stdout_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

bool WavAudio::Close(std::string& error) {
    if (file_ == nullptr) {
        error = failure_;
        return failure_.empty();
    }
    Flush();
    if (seekable_) {
        // A chunk of odd length is followed by one pad byte.
        if (samples_written_ & 1) {
            if (std::fseek(file_, 0, SEEK_END) != 0) NoteError(errno);
            Write("", 1);
        }
        WriteHeader();
    }
    errno = 0;
    if (std::fflush(file_) != 0) NoteError(errno != 0 ? errno : EIO);
    if (!to_stdout_) {
        errno = 0;
        const int closed = std::fclose(file_);
        if (closed != 0 && failure_.empty()) NoteError(errno != 0 ? errno : EIO);
    }
    file_ = nullptr;
    if (failure_.empty() && !temp_path_.empty() &&
        std::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        NoteError(errno);
    if (!failure_.empty() && !temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    error = failure_;
    return failure_.empty();
}

void WavAudio::Start() {
    machine_.Ports.SetSingleThreaded(true);
    machine_.Dma.SetSingleThreaded(true);
}

void WavAudio::Stop() {
    machine_.Ports.SetSingleThreaded(false);
    machine_.Dma.SetSingleThreaded(false);
}

InterruptWait WavAudio::WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) {
    InterruptWait result;
    if (rate_hz_ == 0) rate_hz_ = card_.RateHz();
    // Rounded up, so every wait with time left moves the clock by at least one sample.
    const uint64_t budget = (static_cast<uint64_t>(timeout.count()) * rate_hz_ + 999999) / 1000000;
    uint64_t pulled = 0;
    while (machine_.Interrupts.ServicedCount() == seen && pulled < budget) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(budget - pulled, StepSamples));
        if (own_buffer_ && pending_ + want > buffer_.size()) Flush();
        uint8_t* out = own_buffer_ ? buffer_.data() + pending_ : buffer_.data();
        const size_t got = card_.Render(out, want, RenderStop::AtTransferEnd);
        if (file_ != nullptr) {
            if (own_buffer_) {
                pending_ += got;
                if (pending_ >= FileBufferBytes) Flush();
            } else {
                Write(out, got);
            }
            samples_written_ += got;
        }
        pulled += got;
    }
    result.Serviced = machine_.Interrupts.ServicedCount() != seen;
    result.Waited = std::chrono::microseconds(pulled * 1000000 / rate_hz_);
    return result;
}

}  // namespace vyx
