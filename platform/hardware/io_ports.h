// The I/O port bus of the virtual PC. Devices claim ranges of ports through
// registration objects they own, so a device's handlers disappear with the device.
// Ports nobody claims read as 0xFF and swallow writes, as an empty ISA bus does.
//
// The bus may be used from the main thread and from the audio thread (where the
// card's interrupt runs) at once; each device guards its own state. A recorder can
// watch every access, which is how the driver's exact port sequences are tested.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vyx {

constexpr uint8_t OpenBusValue = 0xFF;

using PortReadHandler = std::function<uint8_t(uint16_t port)>;
using PortWriteHandler = std::function<void(uint16_t port, uint8_t value)>;

enum class PortDirection : uint8_t { Read, Write };

struct PortAccess {
    PortDirection Direction = PortDirection::Read;
    uint16_t Port = 0;
    uint8_t Value = 0;
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class PortBus;

// Owns one claimed range; the handlers are removed when it goes away.
class PortRegistration {
  public:
    PortRegistration() = default;
    PortRegistration(const PortRegistration&) = delete;
    PortRegistration& operator=(const PortRegistration&) = delete;
    PortRegistration(PortRegistration&& other) noexcept;
    PortRegistration& operator=(PortRegistration&& other) noexcept;
    ~PortRegistration();
    void Release();

  private:
    friend class PortBus;
    PortRegistration(PortBus* bus, uint64_t id) : bus_(bus), id_(id) {}
    PortBus* bus_ = nullptr;
    uint64_t id_ = 0;
};

class PortBus {
  public:
    // Claims ports first .. first + count - 1. Later claims win over earlier ones
    // where they overlap, so a device can be shadowed in a test.
    [[nodiscard]] PortRegistration Register(uint16_t first, uint16_t count, PortReadHandler read,
                                            PortWriteHandler write);

    uint8_t Read(uint16_t port);
    void Write(uint16_t port, uint8_t value);

    // Every access is passed to the observer after it has been carried out (reads
    // with the value they returned). Used by PortRecorder; one observer at a time.
    void SetObserver(std::function<void(const PortAccess&)> observer);

    // While on, reads and writes skip the lock: for a back end that runs the card on
    // the main thread and has no thread of its own. Only switch it while nothing else
    // can touch the bus.
    void SetSingleThreaded(bool on) { single_threaded_ = on; }
    bool SingleThreaded() const { return single_threaded_; }

  private:
    friend class PortRegistration;
    struct Claim {
        uint64_t Id;
        uint16_t First;
        uint32_t End;  // one past the last port
        PortReadHandler OnRead;
        PortWriteHandler OnWrite;
    };
    void Unregister(uint64_t id);
    const Claim* Find(uint16_t port) const;

    mutable std::shared_mutex mutex_;
    std::vector<Claim> claims_;
    uint64_t next_id_ = 1;
    std::function<void(const PortAccess&)> observer_;
    bool single_threaded_ = false;
};

// Records the exact sequence of port accesses while it exists.
class PortRecorder {
  public:
    explicit PortRecorder(PortBus& bus);
    ~PortRecorder();
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;

    std::vector<PortAccess> Accesses() const;
    std::vector<PortAccess> Writes() const;
    void Clear();

  private:
    PortBus& bus_;
    mutable std::mutex mutex_;
    std::vector<PortAccess> accesses_;
};

}  // namespace vyx
