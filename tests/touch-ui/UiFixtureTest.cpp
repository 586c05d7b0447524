/*
 * Checks that the UI fixture applies the shipped style sheets and draws with the installed fonts.
 * It lays out a red swatch above a caption, ticks the display, then compares framebuffer pixels
 * with the colour read from the sheet.
 */
#include "support/LogCapture.h"
#include "support/ui/UiFixture.h"

#include <compose/widgets/Label.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace Compose;
using TestSupport::LogCapture;
using TestSupport::UiTest;

namespace {

// Packs a pixel as 0xRRGGBB from four bytes stored blue first, dropping the fourth. Rows are 1280
// pixels wide: (200, 30) starts at byte (30 * 1280 + 200) * 4 = 154400. Coordinates are not
// checked.
uint32_t rgbAt(lv_display_t* disp, int x, int y) {
    const uint8_t* p = LvTest::framebuffer(disp) + (size_t(y) * 1280 + size_t(x)) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

TEST_F(UiTest, TheShippedSheetsStyleWidgetsUnderTheThemedLayout) {
    {
        LogCapture log;
        EXPECT_EQ(loadStyleSheetsFromFiles(shippedStyleSheets()).size(), 1u);
        EXPECT_EQ(log.err(), "") << "the shipped sheets load without a report";
    }
    ASSERT_EQ(styleSheets.size(), 1u);
    EXPECT_EQ(themedStyle.lookupScope.size(), 5u) << "the sheet, root and the three themed classes";

    Column column(layout());
    column.setModifier(Width{400});
    Column swatch(column, "background-color-red");
    swatch.setModifier(Height{60});
    Label caption(column, "label", Text{"Kick 909 \uF0D7"});
    caption.setModifier(Height{40});
    tick(2);
    ASSERT_TRUE(writePng("ui-fixture.png"));

    std::ifstream colors(shippedStyleSheets().front());
    const Color red = Color::fromHexString(nlohmann::json::parse(colors)[".root"]["@red"]);
    EXPECT_EQ(rgbAt(disp, 200, 30), uint32_t(red.red) << 16 | uint32_t(red.green) << 8 | red.blue);
    EXPECT_EQ(rgbAt(disp, 600, 300), 0u) << "the layout row is black";
    int lit = 0;
    for (int x = 0; x < 400; ++x) {
        for (int y = 60; y < 100; ++y) {
            // The packed value compares mostly by its red byte, which suits light text. Rows 60 to
            // 99 are the caption's, below the 60-pixel swatch.
            lit += rgbAt(disp, x, y) > 0x808080;
        }
    }
    EXPECT_GT(lit, 100) << "the caption is drawn with the installed fonts";
}
