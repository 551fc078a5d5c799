// Port bus dispatch: a short list of claimed ranges searched newest first. The driver
// makes a few dozen accesses per output half, so a list beats a 64K-entry table.
#include "platform/hardware/io_ports.h"

#include <algorithm>
#include <utility>

namespace vyx {

// The source is left with no bus, so only the new object will unregister the claim.
PortRegistration::PortRegistration(PortRegistration&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), id_(std::exchange(other.id_, 0)) {}

PortRegistration& PortRegistration::operator=(PortRegistration&& other) noexcept {
    if (this != &other) {
        // Drops the claim held so far; otherwise its id would be lost and its handlers would stay
        // on the bus.
        Release();
        bus_ = std::exchange(other.bus_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

PortRegistration::~PortRegistration() {
    Release();
}

void PortRegistration::Release() {
    if (bus_ != nullptr) bus_->Unregister(id_);
    bus_ = nullptr;
    id_ = 0;
}

PortRegistration PortBus::Register(uint16_t first, uint16_t count, PortReadHandler read,
                                   PortWriteHandler write) {
    std::unique_lock lock(mutex_);
    // Ids start at 1 and are not reused, so releasing an old registration cannot remove a newer
    // claim on the same ports.
    const uint64_t id = next_id_++;
    // The end is computed in 32 bits because a range that includes port 0xFFFF ends at 0x10000,
    // which would wrap to 0 in 16 bits.
    claims_.push_back(Claim{id, first, uint32_t{first} + count, std::move(read), std::move(write)});
    return PortRegistration(this, id);
}

void PortBus::Unregister(uint64_t id) {
    std::unique_lock lock(mutex_);
    std::erase_if(claims_, [id](const Claim& c) { return c.Id == id; });
}

// The result points into the vector, so it holds only until a claim is added or removed; callers
// keep the lock while they use it.
const PortBus::Claim* PortBus::Find(uint16_t port) const {
    for (auto it = claims_.rbegin(); it != claims_.rend(); ++it) {
        if (port >= it->First && port < it->End) return &*it;
    }
    return nullptr;
}

uint8_t PortBus::Read(uint16_t port) {
    // The shared lock lets two threads access ports at once and is held through the handler and
    // the observer. Neither may therefore register, release a registration or set the observer,
    // since those wait for the exclusive lock.
    std::shared_lock lock(mutex_, std::defer_lock);
    if (!single_threaded_) lock.lock();
    const Claim* claim = Find(port);
    const uint8_t value = (claim != nullptr && claim->OnRead) ? claim->OnRead(port) : OpenBusValue;
    if (observer_) observer_(PortAccess{PortDirection::Read, port, value});
    return value;
}

void PortBus::Write(uint16_t port, uint8_t value) {
    std::shared_lock lock(mutex_, std::defer_lock);
    if (!single_threaded_) lock.lock();
    const Claim* claim = Find(port);
    if (claim != nullptr && claim->OnWrite) claim->OnWrite(port, value);
    if (observer_) observer_(PortAccess{PortDirection::Write, port, value});
}

void PortBus::SetObserver(std::function<void(const PortAccess&)> observer) {
    std::unique_lock lock(mutex_);
    observer_ = std::move(observer);
}

PortRecorder::PortRecorder(PortBus& bus) : bus_(bus) {
    bus_.SetObserver([this](const PortAccess& access) {
        // The bus lock is only shared during an access, so two threads can arrive here together.
        std::lock_guard lock(mutex_);
        accesses_.push_back(access);
    });
}

PortRecorder::~PortRecorder() {
    // The observer captures this, so it must be gone before the recorder's members are destroyed.
    bus_.SetObserver(nullptr);
}

std::vector<PortAccess> PortRecorder::Accesses() const {
    std::lock_guard lock(mutex_);
    return accesses_;
}

std::vector<PortAccess> PortRecorder::Writes() const {
    std::lock_guard lock(mutex_);
    std::vector<PortAccess> writes;
    std::copy_if(accesses_.begin(), accesses_.end(), std::back_inserter(writes),
                 [](const PortAccess& a) { return a.Direction == PortDirection::Write; });
    return writes;
}

void PortRecorder::Clear() {
    std::lock_guard lock(mutex_);
    accesses_.clear();
}

}  // namespace vyx
