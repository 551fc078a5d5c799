// A reader over bytes in memory with a sticky error flag: once a read runs past the
// end, it and every later read deliver nothing, and the first failing offset is kept,
// so the loader checks once per section instead of after every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyx {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Failed() const { return failed_; }
    size_t Offset() const { return offset_; }
    size_t Remaining() const { return size_ - offset_; }

    // Copies `count` bytes into `out`, or fails and leaves `out` untouched.
    bool Read(void* out, size_t count) {
        const uint8_t* bytes = Take(count);
        if (failed_) return false;
        if (count > 0) std::memcpy(out, bytes, count);
        return true;
    }

    // The next `count` bytes in place; check Failed() afterwards, since an empty read
    // of an empty buffer may well give a null pointer.
    const uint8_t* Take(size_t count) {
        if (failed_ || count > Remaining()) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t* bytes = data_ + offset_;
        offset_ += count;
        return bytes;
    }

    uint8_t U8() {
        uint8_t value = 0;
        Read(&value, 1);
        return value;
    }

    uint16_t U16() {
        uint8_t bytes[2] = {0, 0};
        Read(bytes, 2);
        return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace vyx
