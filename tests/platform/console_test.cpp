// Console semantics checked cell by cell on the text screen.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyx {
namespace {

// Googletest builds a fresh fixture for each test, so no cursor, colour or queued key carries
// over. The console is built from references to the screen and the key buffer, so both must stay
// declared before it.
struct ConsoleFixture : ::testing::Test {
    TextScreen screen;
    KeyBuffer keys;
    Console console{screen, keys};

    // The characters of a row from a zero-based column.
    std::string RowText(int row, int column, int count) const {
        // Cells are counted from zero here, while the console's cursor counts from one: cursor
        // position (10, 3) is read as row 2, column 9. The bytes come back as stored, without
        // conversion to UTF-8.
        std::string out;
        for (int c = column; c < column + count; ++c) out.push_back(static_cast<char>(screen.Character(c, row)));
        return out;
    }
};

TEST_F(ConsoleFixture, WriteTextRightAlignsInItsField) {
    struct Case {
        int width;
        std::string text;
        std::string expected;  // what the cells from column 1 show
    };
    const Case cases[] = {
        {0, "abc", "abc"},    {5, "abc", "  abc"}, {3, "abc", "abc"},
        {2, "abcd", "abcd"},  // an over-long value is written whole
        {4, "", "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        console.ClearScreen();
        console.WriteText(c.text, c.width);
        // One cell more than expected is read, to show that nothing was written past the field.
        // Width 5 with "abc" gives two blanks, the text and the untouched blank, and leaves the
        // cursor at column 6.
        EXPECT_EQ(RowText(0, 0, static_cast<int>(c.expected.size()) + 1), c.expected + " ");
        EXPECT_EQ(console.CursorColumn(), 1 + static_cast<int>(c.expected.size()));
        EXPECT_EQ(console.CursorRow(), 1);
    }
}

TEST_F(ConsoleFixture, WritesNumbersAndCharacters) {
    console.MoveCursor(10, 3);
    console.WriteText(42, 5);
    console.WriteText(-7);
    console.WriteText('x', 3);
    console.WriteText(static_cast<uint8_t>(200));  // an 8-bit value is a number, not a glyph
    console.WriteText(123456, 2);
    // The pieces take 5, 2, 3, 3 and 6 cells, 19 in all, so the cursor goes from column 10 to 29.
    // The last two of the 21 cells read are still blank.
    EXPECT_EQ(RowText(2, 9, 21), "   42-7  x200123456  ");
    EXPECT_EQ(console.CursorColumn(), 29);
}

TEST_F(ConsoleFixture, ControlBytesAreGlyphs) {
    // The literal is split because the hexadecimal escape would otherwise take the following b as
    // another digit. The cursor ends at column 6 of row 1 because all five bytes take a cell, the
    // carriage return and line feed included.
    console.WriteText(std::string_view("a\r\n\x1b" "b", 5));
    EXPECT_EQ(screen.Character(1, 0), 0x0D);
    EXPECT_EQ(screen.Character(2, 0), 0x0A);
    EXPECT_EQ(screen.Character(3, 0), 0x1B);
    EXPECT_EQ(console.CursorRow(), 1);
    EXPECT_EQ(console.CursorColumn(), 6);
}

TEST_F(ConsoleFixture, LineEndsAndScrolling) {
    console.SetTextColor(14);
    // Starting on row 24 makes the first line end a plain step down to row 25 and only the second
    // one a scroll. The scroll then moves "top" from zero-based row 23 to 22 and "last" from 24 to
    // 23.
    console.MoveCursor(5, 24);
    console.WriteLine("top");
    EXPECT_EQ(console.CursorColumn(), 1);
    EXPECT_EQ(console.CursorRow(), 25);
    console.WriteText("last");
    console.WriteLine();
    // At the bottom a line end scrolls everything up one row.
    EXPECT_EQ(console.CursorRow(), 25);
    EXPECT_EQ(RowText(22, 4, 3), "top");
    EXPECT_EQ(RowText(23, 0, 4), "last");
    EXPECT_EQ(RowText(24, 0, 80), std::string(80, ' '));
    EXPECT_EQ(screen.Attribute(0, 24), 0x0E);  // the new row takes the current attribute
}

TEST_F(ConsoleFixture, TextWrapsAtTheRightEdge) {
    console.MoveCursor(79, 1);
    console.WriteText("abc");
    EXPECT_EQ(screen.Character(78, 0), 'a');
    EXPECT_EQ(screen.Character(79, 0), 'b');
    EXPECT_EQ(screen.Character(0, 1), 'c');
    EXPECT_EQ(console.CursorColumn(), 2);
    EXPECT_EQ(console.CursorRow(), 2);
}

TEST_F(ConsoleFixture, SetTextColorAndBackground) {
    struct Step {
        bool background;
        int value;
        uint8_t attribute;
    };
    // Starting from light grey on black (0x07).
    const Step steps[] = {
        {true, 1, 0x17},   {false, 14, 0x1E},  {false, 23, 0x97},  // 23: light grey, blinking
        {true, 12, 0xC7},  // only the low three bits make the background
        {false, 16, 0xC0}, {false, 31, 0xCF}, {false, 4, 0x44}, {true, 0, 0x04},
    };
    // The steps build on each other, so their order matters. Text colour 23 is 16 + 7: the 16 sets
    // the blink bit 0x80 and the 7 fills the low four bits, giving 0x97 over background 1.
    // Background 12 keeps only 4 and leaves blink alone, giving 0xC7; text colour 4 clears blink
    // again, giving 0x44.
    for (const Step& s : steps) {
        if (s.background) console.SetBackground(s.value);
        else console.SetTextColor(s.value);
        EXPECT_EQ(console.TextAttribute(), s.attribute) << (s.background ? "background " : "color ") << s.value;
    }
}

TEST_F(ConsoleFixture, ClearScreenUsesTheCurrentAttributeAndHomes) {
    console.MoveCursor(40, 12);
    console.WriteText("x");
    console.SetBackground(1);
    console.SetTextColor(15);
    console.ClearScreen();
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            // The fatal assertions end the test at the first wrong cell instead of reporting the
            // whole screen.
            ASSERT_EQ(screen.Character(column, row), ' ');
            ASSERT_EQ(screen.Attribute(column, row), 0x1F);
        }
    }
    EXPECT_EQ(console.CursorColumn(), 1);
    EXPECT_EQ(console.CursorRow(), 1);
    EXPECT_EQ(screen.CursorX, 0);
    EXPECT_EQ(screen.CursorY, 0);
}

TEST_F(ConsoleFixture, MoveCursorOffTheScreenIsIgnored) {
    console.MoveCursor(10, 5);
    // A bad coordinate rejects the whole move; nothing is clamped. Clamping would show up as
    // column 80 here, or as row 1 in the next call.
    console.MoveCursor(81, 5);
    console.MoveCursor(10, 0);
    EXPECT_EQ(console.CursorColumn(), 10);
    EXPECT_EQ(console.CursorRow(), 5);
    EXPECT_EQ(screen.CursorX, 9);
    EXPECT_EQ(screen.CursorY, 4);
}

TEST_F(ConsoleFixture, ExtendedKeysComeInTwoReads) {
    keys.Push(KeyPress{'a', 0x1E});
    keys.Push(ExtendedKey(scan::PgDn));
    keys.Push(KeyPress{13, scan::Enter});
    EXPECT_TRUE(console.KeyWaiting());
    EXPECT_EQ(console.ReadKey(), 'a');
    // A single buffered extended key takes two reads, a zero and then its scan code, so the
    // console has to remember the second half between calls.
    EXPECT_EQ(console.ReadKey(), 0);
    EXPECT_TRUE(console.KeyWaiting());  // the scan code is still to come
    EXPECT_EQ(console.ReadKey(), 0x51);
    EXPECT_EQ(console.ReadKey(), 13);
    EXPECT_FALSE(console.KeyWaiting());
}

// A host that hands over a key after a number of pumps, counting how it is used.
struct CountingHost : HostLink {
    KeyBuffer* keys = nullptr;
    // The count is raised before it is compared, so the default of 0 never matches and such a host
    // delivers no key. A test that sets another number must set the key pointer too.
    int pumps_until_key = 0;
    int pumps = 0;
    int waited_ms = 0;
    void Pump(int timeout_ms) override {
        ++pumps;
        waited_ms += timeout_ms;
        if (pumps == pumps_until_key) keys->Push(KeyPress{'z', 0});
    }
    bool HasScreen() const override { return true; }
};

TEST_F(ConsoleFixture, ReadKeyPumpsTheHostWhileWaiting) {
    CountingHost host;
    host.keys = &keys;
    host.pumps_until_key = 3;
    console.SetHost(&host);
    EXPECT_EQ(console.ReadKey(), 'z');
    // The key arrives during the third pump, and the read must notice it without pumping again.
    EXPECT_EQ(host.pumps, 3);
    EXPECT_GT(host.waited_ms, 0);  // it waited in the host, not in a busy loop
}

TEST_F(ConsoleFixture, KeyWaitingPumpsOnceWithoutWaiting) {
    CountingHost host;
    host.keys = &keys;
    console.SetHost(&host);
    EXPECT_FALSE(console.KeyWaiting());
    EXPECT_EQ(host.pumps, 1);
    // A timeout of zero lets the host handle its events while the caller, which is only polling,
    // is not held up.
    EXPECT_EQ(host.waited_ms, 0);
}

TEST_F(ConsoleFixture, DelayWaitsThroughTheHost) {
    CountingHost host;
    host.keys = &keys;
    console.SetHost(&host);
    console.DelayMs(20);
    // Only a lower bound is checked, since how the delay is divided into pumps is left open. This
    // host returns at once, so the test says nothing about the time that passes.
    EXPECT_GE(host.pumps, 1);
}

// Every call queues one more key; the call count is what shows that the console asked just once.
struct FeedOnce : KeyFeed {
    KeyBuffer* keys = nullptr;
    int calls = 0;
    void KeyWanted() override {
        ++calls;
        keys->Push(KeyPress{'q', 0});
    }
};

TEST_F(ConsoleFixture, KeyFeedIsAskedOnlyWhenAKeyIsRead) {
    FeedOnce feed;
    feed.keys = &keys;
    console.SetKeyFeed(&feed);
    // This check must come before the read: had the poll asked the feed, the queued key would have
    // made it return true.
    EXPECT_FALSE(console.KeyWaiting());
    EXPECT_EQ(feed.calls, 0);
    EXPECT_EQ(console.ReadKey(), 'q');
    EXPECT_EQ(feed.calls, 1);
}

TEST_F(ConsoleFixture, LineEchoPutsOutUtf8Lines) {
    std::vector<std::string> lines;
    console.SetLineEcho(LineEcho::On, [&](std::string_view line) { lines.emplace_back(line); });
    console.WriteLine("usage:");
    console.WriteText("caf\x82 ");
    console.WriteText(7, 3);
    console.WriteLine();
    console.WriteText("half");
    console.FlushLine();
    // This one is fatal because the lines below index the vector. The third line has no line end
    // and gets there only through the flush.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "usage:");
    EXPECT_EQ(lines[1], "caf\xC3\xA9   7");  // 0x82 is e acute
    // The three blanks are the one that ends the text plus two of padding from the 7 in a field of
    // 3.
    EXPECT_EQ(lines[2], "half");
    EXPECT_EQ(screen.Character(0, 0), 'u');  // cells are still written
}

TEST_F(ConsoleFixture, CursorShape) {
    // Both calls pass the same end line, so the start line alone decides whether the cursor shows.
    console.SetCursorShape(CursorHiddenStart, CursorEndLine);
    EXPECT_FALSE(screen.CursorVisible());
    console.SetCursorShape(CursorUnderlineStart, CursorEndLine);
    EXPECT_TRUE(screen.CursorVisible());
}

TEST(KeyBuffer, DropsKeysWhenFull) {
    KeyBuffer keys;
    for (std::size_t i = 0; i < KeyBuffer::Capacity; ++i) EXPECT_TRUE(keys.Push(KeyPress{'a', 0}));
    // A full buffer refuses the new key and keeps the old ones, so the size stays at capacity and
    // the front is still an earlier key.
    EXPECT_FALSE(keys.Push(KeyPress{'b', 0}));
    EXPECT_EQ(keys.Size(), KeyBuffer::Capacity);
    EXPECT_EQ(keys.Pop()->Character, 'a');
}

}  // namespace
}  // namespace vyx
