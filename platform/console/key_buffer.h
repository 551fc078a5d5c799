// A BIOS-style keyboard buffer of (character, scan code) pairs. The host back ends
// push key presses into it (from any thread); the console takes them out on the main
// thread. An extended key has character 0 and its scan code; a plain key has its
// character and, where it matters, a scan code too (0 when unknown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace vyx {

struct KeyPress {
    uint8_t Character = 0;
    uint8_t ScanCode = 0;
    bool operator==(const KeyPress&) const = default;
};

// Scan codes of the extended keys the programs use.
namespace scan {
constexpr uint8_t Up = 0x48;
constexpr uint8_t Down = 0x50;
constexpr uint8_t Left = 0x4B;
constexpr uint8_t Right = 0x4D;
constexpr uint8_t PgUp = 0x49;
constexpr uint8_t PgDn = 0x51;
constexpr uint8_t Home = 0x47;
constexpr uint8_t End = 0x4F;
constexpr uint8_t Ins = 0x52;
constexpr uint8_t Del = 0x53;
constexpr uint8_t F1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
constexpr uint8_t F10 = 0x44;
constexpr uint8_t Enter = 0x1C;
constexpr uint8_t Esc = 0x01;
constexpr uint8_t Space = 0x39;
// The Pause key, which the BIOS kept to itself; hosts that see it pass it on as this
// extended key.
constexpr uint8_t Pause = 0x45;
}  // namespace scan

constexpr KeyPress ExtendedKey(uint8_t scan_code) { return KeyPress{0, scan_code}; }

class KeyBuffer {
public:
    // Generous compared with the BIOS's 15 entries, so a burst of pasted or scripted
    // keys is not lost; beyond it new keys are dropped, as the BIOS does.
    static constexpr std::size_t Capacity = 64;

    // Sees every key before it is stored and returns the key to store (it may be
    // another) or nothing to take it away. Runs on the pushing thread; set it while
    // no keys arrive (before a run starts, after it ends).
    using Filter = std::function<std::optional<KeyPress>(KeyPress)>;
    void SetFilter(Filter filter) { filter_ = std::move(filter); }

    // False when the buffer was full and the key was dropped.
    bool Push(KeyPress key);
    std::optional<KeyPress> Pop();
    std::optional<KeyPress> Peek() const;
    bool Empty() const;
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::deque<KeyPress> keys_;
    Filter filter_;
};

}  // namespace vyx
