// The direct cell writers: texts, runs, the CellCount rules, linear addressing across
// rows, the end of the screen, and the per-cell attributes.
#include <gtest/gtest.h>

#include "tests/display/display_rig.h"

namespace vyx {
namespace {

using test::DisplayRig;

TEST(PutCells, CountRules) {
    struct Case {
        const char* Name;
        uint16_t Count;
        std::string Text;
        std::string Expect;  // the cells from column 10 of row 3 (0-based)
        uint16_t ColumnAfter;
        uint16_t CountAfter;
    };
    const Case cases[] = {
        {"a text with count 1", 1, "abc", "abc...", 13, 1},
        {"an empty text writes nothing", 1, "", "......", 10, 1},
        {"a run repeats the first character", 4, "xyz", "xxxx..", 14, 1},
        {"count 0 writes nothing and stays 0", 0, "abc", "......", 10, 0},
    };
    for (const Case& c : cases) {
        DisplayRig rig;
        rig.Screen.Clear(0x00);
        for (int k = 0; k < 6; ++k) rig.Screen.SetCell(10 + k, 3, '.', 0x00);
        CellWriterState& cells = rig.Disp.Cells;
        cells.CellColumn = 10;
        cells.CellRow = 3;
        cells.CellText = c.Text;
        cells.CellAttribute = 0x1E;
        cells.CellCount = c.Count;
        rig.Disp.PutCells();
        EXPECT_EQ(rig.Text(11, 4, 6), c.Expect) << c.Name;
        for (size_t k = 0; k < c.Expect.size(); ++k) {
            const uint8_t want = c.Expect[k] == '.' ? 0x00 : 0x1E;
            EXPECT_EQ(rig.Attribute(11 + static_cast<int>(k), 4), want) << c.Name << " cell " << k;
        }
        EXPECT_EQ(cells.CellColumn, c.ColumnAfter) << c.Name;
        EXPECT_EQ(cells.CellCount, c.CountAfter) << c.Name;
    }
}

TEST(PutCells, CountZeroAlsoSilencesTheNextText) {
    DisplayRig rig;
    rig.Disp.PutCellRun(0, 0, '#', 0, 7);
    EXPECT_EQ(rig.Disp.Cells.CellCount, 0);
    rig.Disp.Cells.CellText = "hello";
    rig.Disp.PutCells();
    EXPECT_EQ(rig.Text(1, 1, 5), "     ");
}

TEST(PutCells, RunsContinueOnTheNextRowAndLeaveTheConsoleAlone) {
    DisplayRig rig;
    rig.Con.MoveCursor(5, 5);
    rig.Con.SetTextColor(12);
    rig.Disp.PutCellText(78, 2, "wrap", 0x4F);
    EXPECT_EQ(rig.Text(79, 3, 2), "wr");
    EXPECT_EQ(rig.Text(1, 4, 2), "ap");
    EXPECT_TRUE(rig.AttributesAre(1, 4, 2, 0x4F));
    EXPECT_EQ(rig.Con.CursorColumn(), 5);
    EXPECT_EQ(rig.Con.CursorRow(), 5);
    EXPECT_EQ(rig.Con.TextAttribute() & 0x0F, 12);
}

TEST(PutCells, NothingIsWrittenPastTheLastCell) {
    DisplayRig rig;
    // A run from the last row's column 75 that would need ten cells.
    rig.Disp.PutCellRun(75, 24, '=', 10, 0x0B);
    EXPECT_EQ(rig.Text(76, 25, 5), "=====");
    EXPECT_TRUE(rig.AttributesAre(76, 25, 5, 0x0B));
    EXPECT_EQ(rig.Disp.Cells.CellColumn, 85);
    // Texts and cells placed wholly beyond the screen are dropped too.
    rig.Disp.PutCellText(0, 25, "beyond", 0x0B);
    rig.Disp.PutCellRun(0, 0xFFFF, '=', 0xFFFF, 0x0B);
    rig.Disp.Cells.CellColumn = 70;
    rig.Disp.Cells.CellRow = 24;
    rig.Disp.Cells.CellText = std::string(80, 'z');
    rig.Disp.PutAttributedCells();
    EXPECT_EQ(rig.Text(71, 25, 10), std::string(10, 'z'));
    // A full screen from the top left reaches exactly the last cell.
    rig.Disp.PutCellRun(0, 0, '+', TextColumns * TextRows, 0x70);
    EXPECT_EQ(rig.Text(80, 25, 1), "+");
    EXPECT_EQ(rig.Attribute(80, 25), 0x70);
}

TEST(PutAttributedCells, EachCharacterTakesItsOwnAttribute) {
    DisplayRig rig;
    CellWriterState& cells = rig.Disp.Cells;
    cells.CellColumn = 2;
    cells.CellRow = 7;
    cells.CellText = "abcd";
    cells.CellAttribute = 0x07;
    cells.CellAttributes = {};
    cells.CellAttributes[0] = 0x11;
    cells.CellAttributes[1] = 0x22;
    cells.CellAttributes[2] = 0x33;
    cells.CellAttributes[3] = 0x44;
    cells.CellAttributes[4] = 0x55;
    rig.Disp.PutAttributedCells();
    EXPECT_EQ(rig.Text(3, 8, 5), "abcd ");
    const uint8_t want[] = {0x11, 0x22, 0x33, 0x44, 0x07};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rig.Attribute(3 + k, 8), want[k]) << k;
    EXPECT_EQ(cells.CellColumn, 6);

    // A run ignores the attribute buffer, as PutCells does.
    cells.CellColumn = 0;
    cells.CellText = "-";
    cells.CellCount = 3;
    rig.Disp.PutAttributedCells();
    EXPECT_EQ(rig.Text(1, 8, 3), "---");
    EXPECT_TRUE(rig.AttributesAre(1, 8, 3, 0x07));
    EXPECT_EQ(cells.CellCount, 1);

    // Texts longer than the 80 attributes stop at the 80th character.
    cells.CellColumn = 0;
    cells.CellRow = 10;
    cells.CellText = std::string(90, 'q');
    rig.Disp.PutAttributedCells();
    EXPECT_EQ(rig.Text(1, 11, 80), std::string(80, 'q'));
    EXPECT_EQ(rig.Text(1, 12, 1), " ");
}

}  // namespace
}  // namespace vyx
