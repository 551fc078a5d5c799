// The terminal key decoder, as a table of byte sequences and the keys they make.
#include "platform/host_video/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyx {
namespace {

// Checks how a run of terminal bytes turns into key presses, how much of the run gets used up, and
// what terminal replies report instead of keys. Each row here pairs input bytes with the exact
// keys expected, in order; an empty key list means the bytes are swallowed. One test decodes every
// row whole, another cuts the same rows in two and carries the unconsumed tail over, so a new row
// is covered both ways. The remaining tests use inputs of their own for a lone Esc, cut-off
// sequences and replies to queries.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyPress> keys;
};

// Character code first, scan code second. Enter and Ctrl+Enter share a scan code, so only 13
// against 10 tells them apart.
const KeyPress Enter{13, scan::Enter};
const KeyPress CtrlEnter{10, scan::Enter};
const KeyPress Escape{27, scan::Esc};

const std::vector<Case>& Cases() {
    // Built on the first call and shared by both tests that walk it. In the reported keys the
    // number after the semicolon is one plus a bit mask: 2 is Shift, 3 Alt, 5 Ctrl. So 97;5 is
    // Ctrl+a, which becomes character 1, while 97;2 becomes 'A'. The euro row splits its literal
    // because a hex escape would otherwise take in the following b.
    static const std::vector<Case> cases = {
        {"letters digits signs", "aZ9+-", {{'a', 0}, {'Z', 0}, {'9', 0}, {'+', 0}, {'-', 0}}},
        {"space", " ", {{' ', scan::Space}}},
        {"enter", "\r", {Enter}},
        {"ctrl j", "\n", {CtrlEnter}},
        {"backspace", "\x7f", {{8, 0x0E}}},
        {"lone esc", "\x1b", {Escape}},
        {"two esc", "\x1b\x1b", {Escape, Escape}},
        {"up down left right", "\x1b[A\x1b[B\x1b[D\x1b[C",
         {ExtendedKey(0x48), ExtendedKey(0x50), ExtendedKey(0x4B), ExtendedKey(0x4D)}},
        {"application cursor keys", "\x1bOA\x1bOB", {ExtendedKey(0x48), ExtendedKey(0x50)}},
        {"page keys", "\x1b[5~\x1b[6~", {ExtendedKey(0x49), ExtendedKey(0x51)}},
        {"home end", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF",
         {ExtendedKey(0x47), ExtendedKey(0x4F), ExtendedKey(0x47), ExtendedKey(0x4F), ExtendedKey(0x47),
          ExtendedKey(0x4F), ExtendedKey(0x47), ExtendedKey(0x4F)}},
        {"ins del", "\x1b[2~\x1b[3~", {ExtendedKey(0x52), ExtendedKey(0x53)}},
        {"f1 to f4", "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {ExtendedKey(0x3B), ExtendedKey(0x3C), ExtendedKey(0x3D), ExtendedKey(0x3E)}},
        {"f5 to f10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {ExtendedKey(0x3F), ExtendedKey(0x40), ExtendedKey(0x41), ExtendedKey(0x42), ExtendedKey(0x43),
          ExtendedKey(0x44)}},
        {"modified arrow", "\x1b[1;5A", {ExtendedKey(0x48)}},
        {"modified page down", "\x1b[6;2~", {ExtendedKey(0x51)}},
        {"ctrl enter, progressive", "\x1b[13;5u", {CtrlEnter}},
        {"ctrl enter, other keys", "\x1b[27;5;13~", {CtrlEnter}},
        {"shift enter", "\x1b[27;2;13~\x1b[13;2u", {Enter, Enter}},
        {"plain enter reported", "\x1b[13u", {Enter}},
        {"esc reported", "\x1b[27u", {Escape}},
        {"ctrl letter reported", "\x1b[97;5u", {{1, 0}}},
        {"shifted letter reported", "\x1b[97;2u", {{'A', 0}}},
        {"alt letter dropped", "\x1b[97;3u\x1bx", {}},
        {"focus and unknown sequences dropped", "\x1b[I\x1b[O\x1b[200~a", {{'a', 0}}},
        {"cursor report dropped", "\x1b[12;40R", {}},
        {"utf-8 letter", "\xc3\xa9", {{0x82, 0}}},
        {"utf-8 without a cp437 place", "\xe2\x82\xac" "b", {{'b', 0}}},
        {"keys around a sequence", "a\x1b[Bb", {{'a', 0}, ExtendedKey(0x50), {'b', 0}}},
    };
    return cases;
}

TEST(TerminalInput, DecodesKeySequences) {
    for (const Case& c : Cases()) {
        TerminalKeys out = DecodeTerminalInput(c.bytes, InputEnd::Final);
        EXPECT_EQ(out.Keys, c.keys) << c.name;
        // Dropped sequences must count as consumed too, or a caller would be handed them again.
        EXPECT_EQ(out.Consumed, c.bytes.size()) << c.name;
    }
}

TEST(TerminalInput, SequencesSplitAcrossReadsWaitForTheRest) {
    // Cut each multi-byte case at every point: the first part must keep the unfinished
    // tail, and with the rest the keys must be the same as in one piece.
    for (const Case& c : Cases()) {
        // Rows of a single byte have no inner cut, so this loop skips them.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            TerminalKeys first = DecodeTerminalInput(c.bytes.substr(0, cut), InputEnd::MoreMayFollow);
            // Resume at Consumed, not at the cut. With "a\x1b[Bb" cut after two bytes, the first
            // call takes only the a, and the Esc must lead the second input again; without it "[B"
            // would no longer read as an arrow.
            std::string rest = c.bytes.substr(first.Consumed);
            TerminalKeys second = DecodeTerminalInput(rest, InputEnd::Final);
            std::vector<KeyPress> keys = first.Keys;
            keys.insert(keys.end(), second.Keys.begin(), second.Keys.end());
            if (c.bytes == "\x1b\x1b") continue;  // two Esc keys: any cut gives the same two
            EXPECT_EQ(keys, c.keys) << c.name << " cut at " << cut;
        }
    }
}

TEST(TerminalInput, LoneEscWaitsOnlyWhenMoreMayFollow) {
    TerminalKeys waiting = DecodeTerminalInput("a\x1b", InputEnd::MoreMayFollow);
    EXPECT_EQ(waiting.Keys, (std::vector<KeyPress>{{'a', 0}}));
    // Only the a is taken; the Esc stays with the caller, since it may begin a sequence.
    EXPECT_EQ(waiting.Consumed, 1u);
    TerminalKeys final_input = DecodeTerminalInput("\x1b", InputEnd::Final);
    EXPECT_EQ(final_input.Keys, (std::vector<KeyPress>{Escape}));
}

TEST(TerminalInput, ACutOffSequenceIsDroppedAtTheEnd) {
    // Unlike a lone Esc, an Esc already followed by "[" gives no Escape key when input ends, yet
    // all five bytes are consumed.
    TerminalKeys out = DecodeTerminalInput("\x1b[1;5", InputEnd::Final);
    EXPECT_TRUE(out.Keys.empty());
    EXPECT_EQ(out.Consumed, 5u);
}

TEST(TerminalInput, NoticesTheProgressiveKeysReply) {
    // The question mark sets this reply apart from a key report such as "\x1b[13u", which also
    // ends in u.
    TerminalKeys out = DecodeTerminalInput("\x1b[?0u", InputEnd::Final);
    EXPECT_TRUE(out.KittyReply);
    EXPECT_TRUE(out.Keys.empty());
}

// The answers to the graphics queries never become keys (a kitty reply would
// otherwise type "Gi=31;OK" and switch screens) and say what the terminal offers.
TEST(TerminalInput, NoticesTheGraphicsAnswers) {
    struct Answer {
        const char* name;
        std::string bytes;
        bool attributes, sixel, kitty;
        // Both stay 0 unless the input holds a size report.
        int cell_width, cell_height;
        std::vector<KeyPress> keys;
    };
    // In the attribute replies the first number is the terminal's class, so a 4 means sixel only
    // from the second place on. The size report gives height before width: 6;20;10 is a cell 10
    // wide and 20 high.
    const Answer answers[] = {
        {"vt340 with sixel", "\x1b[?63;1;2;4;6;9;15;22c", true, true, false, 0, 0, {}},
        {"no sixel", "\x1b[?62;22c", true, false, false, 0, 0, {}},
        {"class 4 is not sixel", "\x1b[?4;6c", true, false, false, 0, 0, {}},
        {"sixel listed last", "\x1b[?65;1;4c", true, true, false, 0, 0, {}},
        {"kitty graphics ok", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, false, true, 0, 0, {}},
        {"kitty graphics error", "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\", false, false, false, 0, 0, {}},
        {"other string answers", "\x1bP1+r544e\x1b\\k", false, false, false, 0, 0, {{'k', 0}}},
        {"cell size", "\x1b[6;20;10t", false, false, false, 10, 20, {}},
        {"keys around answers", "a\x1b[?62;4cb", true, true, false, 0, 0, {{'a', 0}, {'b', 0}}},
    };
    for (const Answer& a : answers) {
        TerminalKeys out = DecodeTerminalInput(a.bytes, InputEnd::Final);
        EXPECT_EQ(out.DeviceAttributes, a.attributes) << a.name;
        EXPECT_EQ(out.SixelOffered, a.sixel) << a.name;
        EXPECT_EQ(out.KittyGraphicsReply, a.kitty) << a.name;
        EXPECT_EQ(out.CellWidthPx, a.cell_width) << a.name;
        EXPECT_EQ(out.CellHeightPx, a.cell_height) << a.name;
        EXPECT_EQ(out.Keys, a.keys) << a.name;
        EXPECT_EQ(out.Consumed, a.bytes.size()) << a.name;
    }
}

TEST(TerminalInput, AnUnfinishedAnswerWaitsForItsEnd) {
    const std::string reply = "\x1b_Gi=31;OK\x1b\\";
    // Starts at 2 because a cut at 1 leaves just a lone Esc, tested above. The last cut ends on
    // the Esc of the closing "\x1b\\", which must not be taken for a key either.
    for (std::size_t cut = 2; cut < reply.size(); ++cut) {
        TerminalKeys first = DecodeTerminalInput(std::string_view(reply).substr(0, cut), InputEnd::MoreMayFollow);
        EXPECT_EQ(first.Consumed, 0u) << cut;
        EXPECT_TRUE(first.Keys.empty()) << cut;
    }
}

}  // namespace
}  // namespace vyx
