// The starter's whole state: the table of song files found in the directory, the
// playlist, the two list views, the player settings chosen on the file list and the
// texts handed to the player. One StarterState is owned by the program's entry; tests
// build the parts they need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "player/blaster/blaster_settings.h"

namespace vyx {

// A text of at most Capacity bytes with its own length, compared byte by byte. Zero
// bytes are ordinary characters inside it.
template <std::size_t Capacity>
struct FixedText {
    uint8_t Length = 0;
    std::array<uint8_t, Capacity> Chars{};

    std::string_view View() const { return {reinterpret_cast<const char*>(Chars.data()), Length}; }
    void Assign(std::string_view text) {
        Length = static_cast<uint8_t>(text.size() < Capacity ? text.size() : Capacity);
        for (std::size_t i = 0; i < Length; ++i) Chars[i] = static_cast<uint8_t>(text[i]);
    }
    bool operator==(const FixedText& other) const { return View() == other.View(); }
};

constexpr int MaxFiles = 2000;
constexpr int MaxPlaylist = 100;
constexpr int ListRows = 17;
constexpr int TitleWidth = 25;
constexpr int ComposerWidth = 20;
constexpr int NameWidth = 8;
constexpr uint16_t NoYear = 0xFFFF;

// The song files of the directory, six parallel columns of 2001 elements. Elements 1
// to FileCount hold the valid files in list order; element 0 is the scratch element
// of an exchange.
struct FileTable {
    // A name is kept whole even when it is longer than 8 characters, so that the file
    // can still be opened and saved; the list shows its first 8 characters.
    std::vector<std::string> FileName = std::vector<std::string>(MaxFiles + 1);
    std::vector<FixedText<TitleWidth>> FileTitle = std::vector<FixedText<TitleWidth>>(MaxFiles + 1);
    std::vector<FixedText<ComposerWidth>> FileComposer =
        std::vector<FixedText<ComposerWidth>>(MaxFiles + 1);
    std::vector<uint16_t> FileYear = std::vector<uint16_t>(MaxFiles + 1);
    std::vector<int32_t> FileSize = std::vector<int32_t>(MaxFiles + 1);
    std::vector<uint16_t> FileId = std::vector<uint16_t>(MaxFiles + 1);

    uint16_t FoundCount = 0;
    uint16_t FileCount = 0;
    uint16_t InvalidCount = 0;
    bool TooManyFiles = false;
};

// One screen's window onto its list: the cursor's list row (1 to 17, screen row
// CursorRow + 4) and the entry shown on the first list row.
struct ListView {
    uint8_t CursorRow = 1;
    int16_t TopEntry = 1;

    int Current() const { return TopEntry + CursorRow - 1; }
};

struct Playlist {
    uint16_t Length = 0;
    std::array<uint16_t, MaxPlaylist + 1> PlaylistIds{};        // FileId per place
    std::array<uint16_t, MaxPlaylist + 1> PlaylistPositions{};  // FileTable entry per place
    std::array<uint8_t, MaxPlaylist + 1> PlayOrder{};           // places 1 to Length
    bool LoopPlaylist = false;
    bool RandomOrder = false;
};

enum class StarterScreen : uint8_t { FileList = 1, Playlist = 2 };

constexpr std::array<std::string_view, 6> ModeNames = {"MAIN",    "SCOPE",    "SMPDETAILS",
                                                       "PATTERN", "WAVEFORM", "FIREWORKS"};
constexpr std::array<uint8_t, 7> IrqChoices = {2, 3, 5, 7, 11, 12, 15};
constexpr std::array<uint8_t, 6> DmaChoices = {1, 3, 4, 5, 6, 7};

// What the starter remembers between runs and hands to the player.
struct StarterSettings {
    uint8_t ModeIndex = 0;
    uint16_t MixRateFactor = 4;
    BlasterSettings Blaster{0x220, 7, 1};
    bool BlasterSet = false;
    uint8_t IrqChoice = 4;  // 1-based place of IrqNumber in IrqChoices
    uint8_t DmaChoice = 1;  // 1-based place of DmaChannel in DmaChoices
    std::string BlasterOption;
    std::string MixRateOption;
    std::vector<std::string> SavedPlaylistNames;
};

struct StarterState {
    FileTable Files;
    Playlist Songs;
    StarterSettings Settings;
    ListView FileListView;
    ListView PlaylistView;
    StarterScreen CurrentScreen = StarterScreen::FileList;
    std::string SortStatus = "unsorted.          ";
    std::array<uint8_t, 256> SortCollation{};
    std::string Filler = std::string(25, ' ');
    bool Finished = false;    // set once Esc has been handed to a screen's handler
    bool SaveFailed = false;  // the settings file could not be written at the end
    // A signal that ended the starter while a player ran (the player was ended
    // first); the starter then ends with 128 + the signal, without saving.
    int EndSignal = 0;
    // The shuffle's generator. It is never seeded from the clock: every start of the
    // starter shuffles a playlist of the same length the same way first.
    std::minstd_rand ShuffleGenerator;
};

}  // namespace vyx
