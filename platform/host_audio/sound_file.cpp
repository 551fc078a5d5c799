#include "platform/host_audio/sound_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host_video/end_signals.h"

namespace vyx {
namespace {

constexpr size_t StreamBufferBytes = 64 * 1024;
constexpr uint32_t WavHeaderBytes = 44;
// What a stream's header gives for the data size it cannot know. Readers take the
// data up to the stream's end when the size is sox's "unspecified" value, which sox
// reads without a complaint and which is larger than most renders; a render planned
// beyond it, or with no end planned, says 0xFFFFFFFF, the largest there is.
constexpr uint32_t UnspecifiedSize = 0x7FFFF000u;
constexpr uint32_t LargestSize = 0xFFFFFFFFu;

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Whether this libsndfile writes the format (MPEG needs a build with LAME, Opus a
// recent enough one).
bool Offered(const SoundFormat& format) {
    SF_INFO info{};
    info.samplerate = format.FixedRateHz != 0 ? static_cast<int>(format.FixedRateHz) : 44100;
    info.channels = 1;
    info.format = format.SndfileFormat;
    return sf_format_check(&info) != 0;
}

SoundFormat OfferedWav() {
    return {"wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, 0, true};
}

std::vector<SoundFormat> OfferedFormats() {
    const SoundFormat all[] = {
        OfferedWav(),
        {"rf64", "", SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, 0, false},
        {"w64", "", SF_FORMAT_W64 | SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, 0, false},
        {"flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, 0, false},
        {"ogg", "oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_VORBIS, 0, false},
        // Opus and MPEG allow only a few rates; the card's is none of them.
        {"opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS, SF_FORMAT_OPUS, 48000, false},
        {"mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_MPEG_LAYER_III, 44100, false},
    };
    std::vector<SoundFormat> offered;
    for (const SoundFormat& format : all)
        if (Offered(format)) offered.push_back(format);
    return offered;
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

const std::vector<SoundFormat>& SoundFormats() {
    static const std::vector<SoundFormat> formats = OfferedFormats();
    return formats;
}

std::string SoundFormatNames() {
    std::string names;
    for (const SoundFormat& format : SoundFormats()) {
        if (!names.empty()) names += ", ";
        names += format.Name;
    }
    return names;
}

std::string SoundLibraryVersions() {
    return std::string(sf_version_string()) + ", " + soxr_version();
}

const SoundFormat* ChooseSoundFormat(const std::string& path, std::string_view format_name,
                                     std::string& error) {
    // WAV is always there; asking libsndfile for the others would load it.
    static const SoundFormat Wav = OfferedWav();
    std::string wanted = Lowered(format_name);
    if (wanted.empty()) {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name == "-") return &Wav;
        wanted = Lowered(std::string_view(name).substr(dot + 1));
    }
    if (wanted == Wav.Name) return &Wav;
    for (const SoundFormat& format : SoundFormats())
        if (wanted == format.Name || (!format.Extension2.empty() && wanted == format.Extension2))
            return &format;
    error = (format_name.empty() ? path + ": no sound format for the extension ." + wanted
                                 : "--format=" + std::string(format_name) + ": unknown sound format") +
            " (formats: " + SoundFormatNames() + ")";
    return nullptr;
}

struct SoundFile::Library {
    SNDFILE* File = nullptr;
    soxr_t Resampler = nullptr;
    ~Library() {
        if (File != nullptr) sf_close(File);
        if (Resampler != nullptr) soxr_delete(Resampler);
    }
};

SoundFile::SoundFile(uint64_t wav_limit_bytes)
    : wav_limit_bytes_(wav_limit_bytes), library_(std::make_unique<Library>()) {}

SoundFile::~SoundFile() {
    std::string ignored;
    Close(ignored);
}

bool SoundFile::Open(const SoundFileRequest& request, std::string& error) {
    path_ = request.Path;
    resample_hz_ = request.ResampleHz;
    format_ = ChooseSoundFormat(request.Path, request.Format, error);
    if (format_ == nullptr) return false;
    if (!OpenTarget(request.Path, error)) return false;
    if (!regular_ && format_->Name != "wav") {
        error = (request.Path == "-" ? std::string("standard output") : request.Path) +
                ": only WAV can be written to a pipe or device, not " + std::string(format_->Name);
        Discard();
        return false;
    }
    return true;
}

// A target that is not a regular file: opened without blocking (a FIFO waits for its
// reader here, in slices that an end signal cuts short), and kept non-blocking, so a
// reader that stops can stall no write beyond the next end signal.
bool SoundFile::OpenStream(const std::string& path, std::string& error) {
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

// The target as the render will write it: a temporary file beside a regular file's
// name, or the pipe, device or standard output itself.
bool SoundFile::OpenTarget(const std::string& path, std::string& error) {
    if (path == "-") {
        if (::isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal; send the sound to a file or a pipe";
            return false;
        }
        std::fflush(stdout);
        struct stat out {};
        const bool got = ::fstat(STDOUT_FILENO, &out) == 0;
        // A file standard output was sent to from its start can take a header with sizes.
        regular_ = got && S_ISREG(out.st_mode) && ::lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0;
        if (got && S_ISFIFO(out.st_mode)) {
            // A pipe of our own opening: non-blocking without changing the descriptor
            // that the shell and others share.
            fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            own_fd_ = fd_ >= 0;
        }
        if (fd_ < 0) fd_ = STDOUT_FILENO;
        return true;
    }
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    // A device or a pipe is written as it is; renaming onto it would replace it.
    if (exists && !S_ISREG(target.st_mode)) return OpenStream(path, error);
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
    regular_ = true;
    return true;
}

void SoundFile::NoteError(int error_number) {
    if (failure_.empty()) failure_ = path_ + ": " + std::strerror(error_number);
}

void SoundFile::NoteLibraryError() {
    // A failed write leaves the system's reason in errno, which says more than
    // libsndfile's "System error".
    const int saved = errno;
    if (saved != 0) NoteError(saved);
    else if (failure_.empty()) failure_ = path_ + ": " + sf_strerror(library_->File);
}

bool SoundFile::Begin(uint32_t card_rate_hz) {
    begun_ = true;
    card_rate_hz_ = card_rate_hz;
    output_rate_hz_ = resample_hz_ != 0 ? resample_hz_ : format_->FixedRateHz != 0 ? format_->FixedRateHz : card_rate_hz;
    const bool resampled = output_rate_hz_ != card_rate_hz;
    if (resampled) {
        soxr_error_t soxr_error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        library_->Resampler = soxr_create(card_rate_hz, output_rate_hz_, 1, &soxr_error, &io, &quality, nullptr);
        if (library_->Resampler == nullptr) {
            failure_ = path_ + ": cannot resample to " + std::to_string(output_rate_hz_) + " Hz: " +
                       (soxr_error != nullptr ? soxr_error : "unknown error");
            return false;
        }
    }
    const int subtype = resampled ? format_->ResampledSubtype : format_->SndfileFormat & SF_FORMAT_SUBMASK;
    bytes_per_sample_ = subtype == SF_FORMAT_PCM_16 ? 2 : 1;
    written_format_ = format_->Name;
    if (!regular_) {
        StreamHeader();
        return failure_.empty();
    }
    int major = format_->SndfileFormat & SF_FORMAT_TYPEMASK;
    if (format_->ThirtyTwoBitSizes) {
        // The plan is in the card's samples; a resampled render holds more or fewer.
        const double planned_bytes = static_cast<double>(planned_samples_) * output_rate_hz_ / card_rate_hz *
                                     bytes_per_sample_;
        if (planned_bytes > static_cast<double>(wav_limit_bytes_)) {
            major = SF_FORMAT_RF64;
            written_format_ = "rf64";
        } else {
            size_limited_ = true;
        }
    }
    // WAV of the card's own bytes is written here as a stream is, with its sizes at the
    // end, so that a WAV render never loads libsndfile and its codecs.
    if (major == SF_FORMAT_WAV && subtype == SF_FORMAT_PCM_U8) {
        own_wav_ = true;
        StreamHeader();
        return failure_.empty();
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(output_rate_hz_);
    info.channels = 1;
    info.format = major | subtype;
    library_->File = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (library_->File == nullptr) {
        failure_ = path_ + ": " + sf_strerror(nullptr);
        return false;
    }
    // Resampling can overshoot full scale a little; the integer formats clip it
    // instead of wrapping round.
    sf_command(library_->File, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

void SoundFile::StreamHeader() {
    const double planned_bytes = static_cast<double>(planned_samples_) * bytes_per_sample_ *
                                 output_rate_hz_ / std::max<uint32_t>(card_rate_hz_, 1);
    const uint32_t data_size = planned_samples_ != 0 && planned_bytes < UnspecifiedSize ? UnspecifiedSize : LargestSize;
    const std::array<uint8_t, WavHeaderBytes> h =
        WavHeader(data_size == LargestSize ? LargestSize : data_size + WavHeaderBytes - 8, data_size);
    StreamBytes(h.data(), h.size());
}

// A file written as a stream gets its true sizes at the end, and the pad byte that
// follows a chunk of odd length.
void SoundFile::FinishWavFile() {
    const auto data_size = static_cast<uint32_t>(samples_out_ * static_cast<uint64_t>(bytes_per_sample_));
    const uint32_t pad = data_size & 1;
    if (pad != 0) {
        const uint8_t zero = 0;
        StreamBytes(&zero, 1);
        FlushStream();
    }
    const std::array<uint8_t, WavHeaderBytes> h = WavHeader(WavHeaderBytes - 8 + data_size + pad, data_size);
    if (failure_.empty() && ::pwrite(fd_, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size()))
        NoteError(errno != 0 ? errno : EIO);
}

std::array<uint8_t, WavHeaderBytes> SoundFile::WavHeader(uint32_t riff_size, uint32_t data_size) const {
    std::array<uint8_t, WavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], riff_size);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], 1);  // PCM
    PutLe16(&h[22], 1);  // mono
    PutLe32(&h[24], output_rate_hz_);
    PutLe32(&h[28], output_rate_hz_ * static_cast<uint32_t>(bytes_per_sample_));
    PutLe16(&h[32], static_cast<uint16_t>(bytes_per_sample_));
    PutLe16(&h[34], static_cast<uint16_t>(8 * bytes_per_sample_));
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], data_size);
    return h;
}

void SoundFile::StreamBytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && failure_.empty()) {
        if (stream_buffer_.size() >= StreamBufferBytes) FlushStream();
        const size_t part = std::min(size, StreamBufferBytes - stream_buffer_.size());
        stream_buffer_.insert(stream_buffer_.end(), bytes, bytes + part);
        bytes += part;
        size -= part;
    }
}

void SoundFile::FlushStream() {
    const uint8_t* data = stream_buffer_.data();
    size_t size = stream_buffer_.size();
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
    stream_buffer_.clear();
}

void SoundFile::Write(const uint8_t* samples, size_t count, uint32_t card_rate_hz) {
    if (fd_ < 0 || !failure_.empty() || count == 0) return;
    if (!begun_ && !Begin(card_rate_hz)) return;
    samples_taken_ += count;
    if (library_->Resampler == nullptr) {
        Emit(samples, count);
        return;
    }
    floats_in_.resize(count);
    for (size_t i = 0; i < count; ++i) floats_in_[i] = (static_cast<int>(samples[i]) - 128) / 128.0f;
    size_t offered = 0;
    while (offered < count && failure_.empty()) {
        floats_out_.resize(count + 4096);
        size_t used = 0, made = 0;
        const soxr_error_t soxr_error = soxr_process(library_->Resampler, floats_in_.data() + offered,
                                                     count - offered, &used, floats_out_.data(),
                                                     floats_out_.size(), &made);
        if (soxr_error != nullptr) {
            failure_ = path_ + ": resampling failed: " + soxr_error;
            return;
        }
        EmitResampled(floats_out_.data(), made);
        offered += used;
        if (used == 0 && made == 0) break;
    }
}

void SoundFile::Emit(const uint8_t* samples, size_t count) {
    if (size_limited_ && (samples_out_ + count) * bytes_per_sample_ > wav_limit_bytes_) {
        failure_ = path_ + ": the render outgrew the 4 GiB a WAV file can hold; ask for less (--time) "
                           "or write .rf64, .w64 or .flac";
        return;
    }
    samples_out_ += count;
    if (!regular_ || own_wav_) {
        StreamBytes(samples, count);
        return;
    }
    // libsndfile takes the top byte of a 16-bit value as an 8-bit sample, so the
    // card's bytes reach the file unchanged.
    shorts_.resize(count);
    for (size_t i = 0; i < count; ++i) shorts_[i] = static_cast<int16_t>((samples[i] - 128) * 256);
    errno = 0;
    if (sf_write_short(library_->File, shorts_.data(), static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count))
        NoteLibraryError();
}

void SoundFile::EmitResampled(const float* samples, size_t count) {
    if (count == 0) return;
    if (size_limited_ && (samples_out_ + count) * bytes_per_sample_ > wav_limit_bytes_) {
        failure_ = path_ + ": the render outgrew the 4 GiB a WAV file can hold; ask for less (--time) "
                           "or write .rf64, .w64 or .flac";
        return;
    }
    samples_out_ += count;
    if (regular_) {
        errno = 0;
        if (sf_write_float(library_->File, samples, static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count))
            NoteLibraryError();
        return;
    }
    shorts_.resize(count);
    for (size_t i = 0; i < count; ++i)
        shorts_[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f)));
    // WAV is little-endian, as is every host this builds for.
    StreamBytes(shorts_.data(), count * sizeof(int16_t));
}

bool SoundFile::Close(std::string& error) {
    if (fd_ < 0) {
        error = failure_;
        return failure_.empty();
    }
    if (!begun_ && failure_.empty()) Begin(expected_rate_hz_);
    if (library_->Resampler != nullptr && failure_.empty()) {
        // The resampler holds back the last few milliseconds until told the input ended.
        for (int rounds = 0; rounds < 64 && failure_.empty(); ++rounds) {
            floats_out_.resize(4096);
            size_t made = 0;
            if (soxr_process(library_->Resampler, nullptr, 0, nullptr, floats_out_.data(), floats_out_.size(),
                             &made) != nullptr ||
                made == 0)
                break;
            EmitResampled(floats_out_.data(), made);
        }
    }
    if ((!regular_ || own_wav_) && failure_.empty()) FlushStream();
    if (own_wav_ && failure_.empty()) FinishWavFile();
    if (library_->File != nullptr) {
        errno = 0;
        // sf_close writes the final sizes into the header.
        const int closed = sf_close(library_->File);
        library_->File = nullptr;
        if (closed != 0) NoteLibraryError();
    }
    if (replacement_.Fd() >= 0) {
        if (failure_.empty()) {
            if (!replacement_.Commit(SyncToDisk::No)) NoteError(errno);
        } else {
            replacement_.Discard();
        }
    } else if (own_fd_ && ::close(fd_) != 0 && errno != EINTR && failure_.empty()) {
        NoteError(errno);
    }
    fd_ = -1;
    own_fd_ = false;
    error = failure_;
    return failure_.empty();
}

void SoundFile::Discard() {
    if (library_->File != nullptr) sf_close(library_->File);
    library_->File = nullptr;
    if (replacement_.Fd() < 0 && own_fd_) ::close(fd_);
    replacement_.Discard();
    fd_ = -1;
    own_fd_ = false;
}

}  // namespace vyx
