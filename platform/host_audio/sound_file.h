// The sound file a render writes: the card's samples exactly as it plays them (8-bit
// unsigned mono at its own rate), or resampled by libsoxr when another rate is asked
// for or the format allows only certain rates, in the format the file's name or
// --format names.
//
// A regular file is written through libsndfile, beside its final name, and renamed
// into place when it is complete, so a failed or interrupted render never leaves a
// half-written file under that name. A pipe, a device or standard output cannot seek
// back to a header, and libsndfile writes no WAV there, so these get a WAV stream
// written here: the right rate and sample format, and sizes that say "as long as the
// stream", which readers take up to the stream's end. A FIFO is waited on until a
// reader opens it, and a reader that stops reading is waited for, but both waits end
// on the first end signal: the rest of the sound is then dropped and the run ends as
// the signal asked.
//
// WAV sizes are 32-bit. A render planned to outgrow them is written as RF64 from the
// start; one that outgrows them unplanned stops with an error rather than finish with
// a header that tells a shorter length.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files/replacement_file.h"

namespace vyx {

struct SoundFormat {
    std::string_view Name;  // as --format takes it, and the extension that selects it
    std::string_view Extension2;  // another extension that selects it, or empty
    int SndfileFormat = 0;    // major format and the subtype for the card's 8-bit samples
    int ResampledSubtype = 0;  // the subtype once resampled (more than 8 bits are worth keeping)
    uint32_t FixedRateHz = 0;  // the rate a format that allows only some is resampled to
    bool ThirtyTwoBitSizes = false;  // WAV: the data must stay under 4 GiB
};

// The formats offered, in the order help lists them.
const std::vector<SoundFormat>& SoundFormats();
// "wav, flac, ..." for help texts and errors.
std::string SoundFormatNames();
// The format for a target: --format's (any letter case) when given, else the name's
// extension, else WAV for a name without one. Nullptr with a line in error otherwise.
const SoundFormat* ChooseSoundFormat(const std::string& path, std::string_view format_name,
                                     std::string& error);

// "libsndfile-1.2.0, libsoxr-0.1.3" for --version.
std::string SoundLibraryVersions();

struct SoundFileRequest {
    std::string Path;            // "-": standard output
    std::string Format;          // empty: from the path
    uint32_t ResampleHz = 0;     // 0: the card's own rate (or the format's fixed one)
};

class SoundFile {
  public:
    // The largest WAV data chunk, in bytes: its size and the file's must fit 32 bits.
    static constexpr uint64_t WavDataLimitBytes = 0xFFFFFFFFull - 44 - 1;

    // wav_limit_bytes: tests give a small one to see what happens beyond it.
    explicit SoundFile(uint64_t wav_limit_bytes = WavDataLimitBytes);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Checks the format and opens the target; nothing is written until the first
    // samples say at what rate they come. False with a one-line error.
    bool Open(const SoundFileRequest& request, std::string& error);
    // How many of the card's samples the render is meant to hold (0: not known), so
    // that a render longer than a WAV file can hold is written as RF64.
    void Plan(uint64_t card_samples) { planned_samples_ = card_samples; }
    // The card's rate, should the render end before any samples came (the file is then
    // an empty one at this rate).
    void ExpectRate(uint32_t card_rate_hz) { expected_rate_hz_ = card_rate_hz; }
    // The card's samples, at its rate; the first call fixes the file's rate.
    void Write(const uint8_t* samples, size_t count, uint32_t card_rate_hz);
    // Finishes the file and puts it in place; on any error the partial file is removed.
    bool Close(std::string& error);
    // Removes a regular file's partial render; used when the run fails.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    // A one-line error once the file can no longer be written; empty while all is well.
    const std::string& Failure() const { return failure_; }
    // The card's samples taken so far.
    uint64_t SamplesTaken() const { return samples_taken_; }
    // What is being written, once the first samples came: "wav", "rf64", "flac", ...
    std::string_view WrittenFormat() const { return written_format_; }
    uint32_t WrittenRateHz() const { return output_rate_hz_; }

  private:
    bool OpenTarget(const std::string& path, std::string& error);
    bool OpenStream(const std::string& path, std::string& error);
    bool Begin(uint32_t card_rate_hz);
    void Emit(const uint8_t* samples, size_t count);
    void EmitResampled(const float* samples, size_t count);
    void StreamHeader();
    void FinishWavFile();
    std::array<uint8_t, 44> WavHeader(uint32_t riff_size, uint32_t data_size) const;
    void StreamBytes(const void* data, size_t size);
    void FlushStream();
    void NoteError(int error_number);
    void NoteLibraryError();

    uint64_t wav_limit_bytes_;
    const SoundFormat* format_ = nullptr;
    uint32_t resample_hz_ = 0;
    uint64_t planned_samples_ = 0;
    uint32_t expected_rate_hz_ = 44100;
    std::string path_;        // as the user named it, for messages
    ReplacementFile replacement_;  // for a regular file, put in place at the end
    int fd_ = -1;
    bool own_fd_ = false;     // closed by us (not standard output shared with others)
    bool abandoned_ = false;  // an end signal came while the target took nothing
    bool regular_ = false;
    bool own_wav_ = false;  // a file of WAV written here, not through libsndfile
    bool begun_ = false;
    std::string failure_;
    std::string written_format_;
    uint32_t output_rate_hz_ = 0;
    uint32_t card_rate_hz_ = 0;
    int bytes_per_sample_ = 1;
    bool size_limited_ = false;
    uint64_t samples_taken_ = 0;
    uint64_t samples_out_ = 0;
    struct Library;  // libsndfile's and libsoxr's handles
    std::unique_ptr<Library> library_;
    std::vector<uint8_t> stream_buffer_;
    std::vector<int16_t> shorts_;
    std::vector<float> floats_in_, floats_out_;
};

}  // namespace vyx
