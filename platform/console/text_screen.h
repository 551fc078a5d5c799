// The 80x25 colour text screen as a DOS program sees it: the B800 area of
// (character, attribute) byte pairs, the hardware cursor position and the cursor
// shape. Programs may write the cells directly; the console writes through the same
// memory, and a video back end shows whatever the memory holds.
//
// Only the main thread touches a TextScreen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vyx {

constexpr int TextColumns = 80;
constexpr int TextRows = 25;
constexpr std::size_t TextMemoryBytes = TextColumns * TextRows * 2;

// Cursor shapes as start and end scan lines; a start line with bit 5 set hides it.
constexpr uint8_t CursorHiddenStart = 0x26;
constexpr uint8_t CursorUnderlineStart = 0x06;
constexpr uint8_t CursorEndLine = 0x07;
constexpr uint8_t CursorDisableBit = 0x20;

// The attribute of a freshly cleared screen: light grey on black.
constexpr uint8_t DefaultAttribute = 0x07;

struct TextScreen {
    // Byte (r * 80 + c) * 2 is the character of the cell at zero-based column c and
    // row r, the byte after it its attribute.
    std::array<uint8_t, TextMemoryBytes> Memory{};

    // Zero-based hardware cursor cell.
    int CursorX = 0;
    int CursorY = 0;
    uint8_t CursorStart = CursorUnderlineStart;
    uint8_t CursorEnd = CursorEndLine;

    TextScreen() { Clear(DefaultAttribute); }

    uint8_t* Cells() { return Memory.data(); }
    const uint8_t* Cells() const { return Memory.data(); }

    static constexpr std::size_t Offset(int column, int row) {
        return static_cast<std::size_t>(row * TextColumns + column) * 2;
    }
    uint8_t Character(int column, int row) const { return Memory[Offset(column, row)]; }
    uint8_t Attribute(int column, int row) const { return Memory[Offset(column, row) + 1]; }
    void SetCell(int column, int row, uint8_t character, uint8_t attribute) {
        Memory[Offset(column, row)] = character;
        Memory[Offset(column, row) + 1] = attribute;
    }

    // Every cell becomes a space in the given attribute; the cursor is left alone.
    void Clear(uint8_t attribute) {
        for (std::size_t i = 0; i < Memory.size(); i += 2) {
            Memory[i] = ' ';
            Memory[i + 1] = attribute;
        }
    }

    bool CursorVisible() const { return (CursorStart & CursorDisableBit) == 0 && CursorStart <= CursorEnd; }
};

}  // namespace vyx
