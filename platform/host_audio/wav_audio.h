// The WAV back end: the card runs on a virtual clock that only moves while the main
// loop waits for the next interrupt. Each wait pulls the card up to the end of the
// transfer it is playing (which runs the interrupt), writes those bytes to the file
// and reports the card time that passed, so the file holds exactly what the card
// played: 8-bit unsigned mono at the card's rate.
//
// A regular file is written beside its final name and renamed into place when it is
// closed, so a failed or interrupted render never leaves a half-written file under
// that name. Other targets (a device, a pipe, "-" for standard output) are written
// directly; where the target cannot seek, the header says "as long as the stream".
// A FIFO is waited on until a reader opens it, and a reader that stops reading is
// waited for, but both waits end on the first end signal: the rest of the sound is
// then dropped and the run ends as the signal asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_audio/audio_backend.h"
#include "platform/host_files/replacement_file.h"

namespace vyx {

class WavAudio final : public AudioBackend {
  public:
    WavAudio(Machine& machine, BlasterCard& card) : machine_(machine), card_(card) {}
    ~WavAudio() override;
    // Creates the file ("-": standard output); false with a one-line error if it
    // cannot.
    bool Open(const std::string& path, std::string& error);
    std::string_view Name() const override { return "wav"; }
    // Between these nothing but the main thread touches the machine, so its port bus
    // and DMA controller drop their locks.
    void Start() override;
    void Stop() override;
    // Writes the final sizes into the header, closes the file and renames it into
    // place; on any write error the partial file is removed.
    bool Close(std::string& error) override;
    std::string Failure() const override { return failure_; }
    InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) override;

    uint64_t SamplesWritten() const { return samples_written_; }

    static constexpr uint32_t HeaderSize = 44;
    static constexpr size_t StepSamples = 4096;
    static constexpr size_t FileBufferBytes = 64 * 1024;

  private:
    bool OpenStream(const std::string& path, std::string& error);
    void WriteHeader();
    void Flush();
    void Write(const void* data, size_t size);
    void WriteOut(const uint8_t* data, size_t size);
    void NoteError(int error_number);
    void Discard();

    Machine& machine_;
    BlasterCard& card_;
    int fd_ = -1;
    bool own_fd_ = false;     // closed by us (not standard output shared with others)
    std::string path_;        // as the user named it, for messages
    ReplacementFile replacement_;  // for a regular file, put in place at the end
    bool seekable_ = false;
    bool to_stdout_ = false;
    bool abandoned_ = false;  // an end signal came while the target took nothing
    std::string failure_;
    uint32_t rate_hz_ = 0;  // fixed by the first pull
    uint64_t samples_written_ = 0;
    // What the card renders into, and the bytes not yet written (pending_).
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(FileBufferBytes + StepSamples);
    size_t pending_ = 0;
};

}  // namespace vyx
