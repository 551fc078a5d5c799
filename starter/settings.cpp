// The starter's settings: the BLASTER variable read once at start, the settings file
// "vyxstart.cfg" read at start and written at the end, the card choices and the
// option texts handed to the player.
//
// The settings file is meant to be written only by the starter, but people edit such
// files by hand. Anything that is not what the starter writes (a missing or garbled
// number, a playlist longer than 100 places, a mode or card value outside its table)
// leaves the value that was in force before, so a broken file never breaks a start.
// Only as much of the file is read as a valid one can hold, and a name that the line
// format cannot hold is never written into it.
#include "starter/settings.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_files.h"
#include "starter/playlist.h"
#include "starter/screens.h"

namespace vyx {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// The digit values of "0" to "F". The seven characters between "9" and "A" are worth 0,
// and so is every character outside the table, and a position past the end.
constexpr std::array<uint8_t, 'F' - '0' + 1> HexDigitTable = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12, 13, 14, 15};

// The value of the character at 1-based position k of text.
uint8_t DigitAt(std::string_view text, std::size_t k) {
    if (k < 1 || k > text.size()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[k - 1]);
    if (c < '0' || c > 'F') return 0;
    return HexDigitTable[c - '0'];
}

// The 1-based position of the first letter, 0 when there is none.
std::size_t PositionOf(std::string_view text, char letter) {
    const std::size_t found = text.find(letter);
    return found == std::string_view::npos ? 0 : found + 1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the settings file's lines the way they were written: numbers after any blank
// space and line ends, names as whole lines.
class SettingsReader {
  public:
    explicit SettingsReader(std::string_view text) : Text(text), LineEnd(LineEndOf(text)) {}

    // The next number, then the rest of its line is skipped. Nothing when the file
    // has ended or the text is not a decimal number.
    std::optional<long> Number() {
        while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
        if (Text.empty()) return std::nullopt;
        const std::string_view line = NextLine();
        std::size_t end = 0;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        long value = 0;
        const auto [last, error] = std::from_chars(line.data(), line.data() + end, value);
        if (error != std::errc() || last != line.data() + end) return std::nullopt;
        return value;
    }

    // The next line as it stands; nothing at the end of the file.
    std::optional<std::string> Name() {
        if (Text.empty()) return std::nullopt;
        return std::string(NextLine());
    }

  private:
    // The line end the whole file uses. The starter writes CR LF; an editor may have
    // left LF or CR alone. Only that one form ends a line, so a name holding another
    // line-end byte stays one line.
    static std::string_view LineEndOf(std::string_view text) {
        if (text.find("\r\n") != std::string_view::npos) return "\r\n";
        if (text.find('\n') != std::string_view::npos) return "\n";
        return "\r";
    }

    std::string_view NextLine() {
        const std::size_t end = Text.find(LineEnd);
        const std::string_view line = Text.substr(0, end);
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + LineEnd.size());
        return line;
    }

    std::string_view Text;
    std::string_view LineEnd;
};

template <std::size_t N>
bool InTable(const std::array<uint8_t, N>& table, long value) {
    for (uint8_t entry : table) {
        if (entry == value) return true;
    }
    return false;
}

}  // namespace

void ReadBlasterVariable(StarterSettings& settings, const DosEnvironment& environment) {
    settings.Blaster.BasePort = 0;
    std::string text = environment.GetOrEmpty("BLASTER");
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (text.empty()) return;

    std::size_t p = PositionOf(text, 'A');
    settings.Blaster.BasePort = static_cast<uint16_t>(
        DigitAt(text, p + 1) * 256 + DigitAt(text, p + 2) * 16 + DigitAt(text, p + 3));
    p = PositionOf(text, 'I');
    settings.Blaster.IrqNumber = DigitAt(text, p + 1);
    p = PositionOf(text, 'D');
    settings.Blaster.DmaChannel = DigitAt(text, p + 1);
}

bool CanBeSaved(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos;
}

void LoadSettings(StarterSettings& settings, const DosFileSystem& files) {
    DosFile file = files.OpenForReading(SettingsFileName);
    if (!file.IsOpen()) return;
    // A valid file is never longer; a huge one costs no more than a full one.
    std::string text(MaxSettingsFileBytes, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const std::size_t read = file.Read(text.data() + got, text.size() - got);
        if (read == 0) break;
        got += read;
    }
    text.resize(got);
    ReadSettingsText(settings, text);
}

void ReadSettingsText(StarterSettings& settings, std::string_view text) {
    SettingsReader reader(text);

    const std::optional<long> length = reader.Number();
    // Without a usable length the names cannot be told from the numbers after them.
    if (!length || *length < 0 || *length > MaxPlaylist) return;
    std::vector<std::string> names;
    for (long i = 0; i < *length; ++i) {
        std::optional<std::string> name = reader.Name();
        if (!name) break;
        names.push_back(std::move(*name));
    }
    settings.SavedPlaylistNames = std::move(names);

    if (const std::optional<long> mode = reader.Number();
        mode && *mode >= 0 && *mode < long{ModeNames.size()}) {
        settings.ModeIndex = static_cast<uint8_t>(*mode);
    }
    if (const std::optional<long> factor = reader.Number();
        factor && (*factor == 1 || *factor == 2 || *factor == 4)) {
        settings.MixRateFactor = static_cast<uint16_t>(*factor);
    }
    // The port line is read past: the port always comes from the BLASTER variable,
    // the default or the key A.
    reader.Number();
    if (const std::optional<long> irq = reader.Number(); irq && InTable(IrqChoices, *irq)) {
        settings.Blaster.IrqNumber = static_cast<uint8_t>(*irq);
    }
    if (const std::optional<long> dma = reader.Number(); dma && InTable(DmaChoices, *dma)) {
        settings.Blaster.DmaChannel = static_cast<uint8_t>(*dma);
    }
}

void LocateChoices(StarterSettings& settings) {
    for (std::size_t i = 0; i < IrqChoices.size(); ++i) {
        if (IrqChoices[i] == settings.Blaster.IrqNumber) {
            settings.IrqChoice = static_cast<uint8_t>(i + 1);
            break;
        }
    }
    for (std::size_t i = 0; i < DmaChoices.size(); ++i) {
        if (DmaChoices[i] == settings.Blaster.DmaChannel) {
            settings.DmaChoice = static_cast<uint8_t>(i + 1);
            break;
        }
    }
    // From here on the table entries are in force, so the numbers always have a choice.
    settings.Blaster.IrqNumber = IrqChoices[settings.IrqChoice - 1];
    settings.Blaster.DmaChannel = DmaChoices[settings.DmaChoice - 1];
}

void BuildBlasterOption(StarterSettings& settings) {
    const uint16_t port = settings.Blaster.BasePort;
    settings.BlasterOption = " /BLASTER";
    settings.BlasterOption += HexDigits[(port / 256) & 15];
    settings.BlasterOption += HexDigits[(port % 256) / 16];
    settings.BlasterOption += HexDigits[port % 16];
    settings.BlasterOption += HexDigits[settings.Blaster.IrqNumber & 15];
    settings.BlasterOption += HexDigits[settings.Blaster.DmaChannel & 15];
}

void BuildMixRateOption(StarterSettings& settings) {
    settings.MixRateOption = " /" + std::to_string(11 * settings.MixRateFactor) + "KHZ";
}

void RestorePlaylist(StarterState& state) {
    Playlist& playlist = state.Songs;
    const FileTable& table = state.Files;
    playlist.Length = 0;
    for (const std::string& name : state.Settings.SavedPlaylistNames) {
        if (playlist.Length >= MaxPlaylist) break;
        for (int j = 1; j <= table.FileCount; ++j) {
            if (table.FileName[j] == name) {
                playlist.PlaylistIds[++playlist.Length] = table.FileId[j];
                break;
            }
        }
    }
    ResolvePlaylist(state);
    ResetPlayOrder(playlist);
}

std::string SettingsFileText(const StarterState& state) {
    const StarterSettings& settings = state.Settings;
    const Playlist& playlist = state.Songs;
    const FileTable& table = state.Files;
    // Through the identity, which stays right after a sort or an addition made without
    // opening the playlist screen.
    std::vector<std::string_view> names;
    for (int i = 1; i <= playlist.Length; ++i) {
        for (int j = 1; j <= table.FileCount; ++j) {
            if (table.FileId[j] == playlist.PlaylistIds[i]) {
                if (CanBeSaved(table.FileName[j])) names.push_back(table.FileName[j]);
                break;
            }
        }
    }
    std::string text;
    const auto line = [&text](std::string_view content) {
        text += content;
        text += "\r\n";
    };
    line(std::to_string(names.size()));
    for (std::string_view name : names) line(name);
    line(std::to_string(settings.ModeIndex));
    line(std::to_string(settings.MixRateFactor));
    if (settings.BlasterSet) {
        line(PortDigits(settings.Blaster.BasePort));
        line(std::to_string(settings.Blaster.IrqNumber));
        line(std::to_string(settings.Blaster.DmaChannel));
    }
    return text;
}

bool SaveSettings(const StarterState& state, Console& console, const DosFileSystem& files) {
    // The new file replaces the old one only once it is complete, so a full disk or a
    // crash half-way keeps the settings of the last run.
    DosTextWriter writer;
    bool saved = writer.Create(files, SettingsFileName);
    if (saved) {
        writer.Write(SettingsFileText(state));
        saved = writer.Close();
    }
    if (!saved) console.WriteLine("failed to save cfg.");
    return saved;
}

}  // namespace vyx
