// Shared pieces of the starter's tests: song file headers written directly, a
// console on a screen of its own, and a key feed that records the screen each time
// the starter waits for a key.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"
#include "starter/starter_services.h"
#include "starter/starter_state.h"
#include "tests/dos/temp_directory.h"

namespace vyx::testing {

// The first bytes of a song file: magic, version, title (30), composer (20), year,
// and zero bytes up to length (70 is a full header, 57 what the starter reads).
inline std::string SongHeaderBytes(std::string_view title, std::string_view composer, uint16_t year,
                                   std::size_t length = 70, uint8_t version = 4) {
    std::string bytes = "VYXK";
    bytes.push_back(static_cast<char>(version));
    std::string titleField(title.substr(0, 30));
    titleField.resize(30, '\0');
    std::string composerField(composer.substr(0, 20));
    composerField.resize(20, '\0');
    bytes += titleField + composerField;
    bytes.push_back(static_cast<char>(year & 0xFF));
    bytes.push_back(static_cast<char>(year >> 8));
    bytes.resize(length, '\0');
    return bytes;
}

// A directory of count valid songs of 57 bytes, named s0000 upwards in search order.
inline void WriteSongFiles(const TempDirectory& dir, int count) {
    const std::string header = SongHeaderBytes("title", "composer", 1999, 57);
    char name[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "s%04d.vyx", i);
        dir.WriteFile(name, header);
    }
}

// Presses the scripted keys one per wait, then Esc for ever, and keeps a copy of the
// screen as it was at each wait.
class RecordingKeyFeed : public KeyFeed {
  public:
    RecordingKeyFeed(KeyBuffer& keys, const TextScreen& screen, std::vector<KeyPress> script)
        : Keys(keys), Screen(screen), Script(std::move(script)) {}

    void KeyWanted() override {
        Screens.push_back(Screen);
        Keys.Push(Next < Script.size() ? Script[Next++] : KeyPress{27, 0});
    }

    KeyBuffer& Keys;
    const TextScreen& Screen;
    std::vector<KeyPress> Script;
    std::size_t Next = 0;
    std::vector<TextScreen> Screens;
};

// A console on its own screen and key buffer, with nothing to pump.
struct ConsoleRig {
    TextScreen Screen;
    KeyBuffer Keys;
    Console Output{Screen, Keys};
    DosFileSystem Files;
    DosEnvironment Environment;
    StarterServices Services{Output, Files, Environment, {}, nullptr, nullptr, {},
                             std::chrono::milliseconds(1)};

    // The characters of a row from a column (both 1-based).
    std::string Text(int column, int row, int length) const {
        std::string text;
        for (int i = 0; i < length; ++i)
            text.push_back(static_cast<char>(Screen.Character(column - 1 + i, row - 1)));
        return text;
    }
    uint8_t Attribute(int column, int row) const { return Screen.Attribute(column - 1, row - 1); }
};

inline std::string TextOf(const TextScreen& screen, int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(screen.Character(column - 1 + i, row - 1)));
    return text;
}

// Appends a valid entry to the file table, with its FileId its position.
inline void AddEntry(StarterState& state, std::string name, std::string_view title,
                     std::string_view composer, uint16_t year = 1995, int32_t size = 1000) {
    FileTable& t = state.Files;
    const int n = ++t.FileCount;
    t.FoundCount = t.FileCount;
    t.FileName[n] = std::move(name);
    t.FileTitle[n].Assign(title);
    t.FileComposer[n].Assign(composer);
    t.FileYear[n] = year;
    t.FileSize[n] = size;
    t.FileId[n] = static_cast<uint16_t>(n);
}

// The FileIds of entries 1 to FileCount in list order.
inline std::vector<int> IdsInOrder(const StarterState& state) {
    std::vector<int> ids;
    for (int i = 1; i <= state.Files.FileCount; ++i) ids.push_back(state.Files.FileId[i]);
    return ids;
}

}  // namespace vyx::testing
