#include "platform/host_audio/wav_audio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <utility>

#include "platform/host_video/end_signals.h"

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

// A target that is not a regular file: opened without blocking (a FIFO waits for its
// reader here, in slices that an end signal cuts short), and kept non-blocking, so a
// reader that stops can stall no write beyond the next end signal.
bool WavAudio::OpenStream(const std::string& path, std::string& error) {
    for (;;) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) break;
        if (errno == EINTR) continue;
        if (errno != ENXIO) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        // ENXIO: a FIFO that nobody reads yet.
        if (WaitForDescriptor(-1, 0, std::chrono::milliseconds(20)) == WaitOutcome::EndRequested) {
            error = path + ": " + std::strerror(EINTR);
            return false;
        }
    }
    own_fd_ = true;
    return true;
}

bool WavAudio::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
        if (::isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal; send the WAV data to a file or a pipe";
            return false;
        }
        to_stdout_ = true;
        std::fflush(stdout);
        struct stat out {};
        if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
            // A pipe of our own opening: non-blocking without changing the descriptor
            // that the shell and others share.
            fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            own_fd_ = fd_ >= 0;
        }
        if (fd_ < 0) fd_ = STDOUT_FILENO;
    } else {
        struct stat target {};
        const bool exists = ::stat(path.c_str(), &target) == 0;
        if (exists && !S_ISREG(target.st_mode)) {
            // A device or a pipe is written as it is; renaming onto it would replace it.
            if (!OpenStream(path, error)) return false;
        } else {
            // A link keeps pointing at the render: the file it names is the one replaced.
            std::string final_path = path;
            if (char* target_path = exists ? ::realpath(path.c_str(), nullptr) : nullptr) {
                final_path = target_path;
                std::free(target_path);
            }
            if (!replacement_.Create(final_path)) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            fd_ = replacement_.Fd();
        }
    }
    // A render writes far faster than real time; a large buffer keeps the write calls
    // few. The card renders straight into it, so the bytes are copied once on their way
    // to the file.
    struct stat opened {};
    seekable_ = ::fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode) &&
                ::lseek(fd_, 0, SEEK_CUR) >= 0;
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

void WavAudio::WriteOut(const uint8_t* data, size_t size) {
    while (size > 0 && failure_.empty() && !abandoned_) {
        const ssize_t n = ::write(fd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // A reader that is slow is waited for; one that stops keeps us only until
            // the user asks the program to end.
            if (WaitForDescriptor(fd_, POLLOUT, std::chrono::milliseconds(-1)) == WaitOutcome::EndRequested)
                abandoned_ = true;
        } else if (!(n < 0 && errno == EINTR)) {
            NoteError(n < 0 ? errno : EIO);
        }
    }
}

void WavAudio::Write(const void* data, size_t size) {
    if (fd_ < 0 || !failure_.empty()) return;
    if (pending_ + size > buffer_.size()) Flush();
    if (!failure_.empty()) return;
    std::memcpy(buffer_.data() + pending_, data, size);
    pending_ += size;
}

void WavAudio::Flush() {
    const size_t size = std::exchange(pending_, 0);
    if (fd_ < 0 || !failure_.empty() || size == 0) return;
    WriteOut(buffer_.data(), size);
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
    if (seekable_ && ::lseek(fd_, 0, SEEK_SET) != 0) NoteError(errno);
    Write(h.data(), h.size());
    Flush();
}

void WavAudio::Discard() {
    if (own_fd_) ::close(fd_);
    fd_ = -1;
    own_fd_ = false;
    replacement_.Discard();
}

bool WavAudio::Close(std::string& error) {
    if (fd_ < 0) {
        error = failure_;
        return failure_.empty();
    }
    Flush();
    if (seekable_) {
        // A chunk of odd length is followed by one pad byte.
        if (samples_written_ & 1) {
            if (::lseek(fd_, 0, SEEK_END) < 0) NoteError(errno);
            Write("", 1);
        }
        WriteHeader();
    }
    if (replacement_.Fd() >= 0) {
        fd_ = -1;
        if (failure_.empty()) {
            if (!replacement_.Commit(SyncToDisk::No)) NoteError(errno);
        } else {
            replacement_.Discard();
        }
    } else if (own_fd_) {
        if (::close(fd_) != 0 && errno != EINTR) NoteError(errno);
    }
    fd_ = -1;
    own_fd_ = false;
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
        if (pending_ + want > buffer_.size()) Flush();
        uint8_t* out = buffer_.data() + pending_;
        const size_t got = card_.Render(out, want, RenderStop::AtTransferEnd);
        if (fd_ >= 0) {
            pending_ += got;
            if (pending_ >= FileBufferBytes) Flush();
            samples_written_ += got;
        }
        pulled += got;
    }
    result.Serviced = machine_.Interrupts.ServicedCount() != seen;
    result.Waited = std::chrono::microseconds(pulled * 1000000 / rate_hz_);
    return result;
}

}  // namespace vyx
