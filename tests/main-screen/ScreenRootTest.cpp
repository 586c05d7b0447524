#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/screen/ScreenFixture.h"

#include "ui/touch-ui/screen/ComposeUi.h"

#include <gmock/gmock.h>

#include <fstream>
#include <optional>

using TestSupport::LogCapture;
using Ui::ScreenSize;

TEST(ScreenResolution, ParsesWidthAndHeightOrNothing) {
    struct Row {
        const char* text;
        std::optional<ScreenSize> size;
        const char* why = "";
    };
    const std::vector<Row> rows = {
        {"1280x800", ScreenSize{1280, 800}},
        {"1280,800", ScreenSize{1280, 800}},
        {"800x480x2", ScreenSize{800, 480}, "the height ends at the second x"},
        {"1024x600 ", ScreenSize{1024, 600}, "whatever follows the digits is ignored"},
        {"1280X800", std::nullopt, "an upper-case X is no separator"},
        {"x800", std::nullopt},
        {"1280x", std::nullopt},
        {" 1280x800", std::nullopt, "a part begins with a sign or a digit"},
        {"1280 x 800", std::nullopt},
        {"+1280x800", std::nullopt},
        {"2147483648x800", std::nullopt, "does not fit 32 bits"},
        {"1280x99999999999", std::nullopt},
        {"0x800", std::nullopt, "no pixels is no size"},
        {"1280x-800", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + row.why);
        EXPECT_EQ(Ui::parseScreenResolution(row.text), row.size);
    }
}

TEST(ScreenResolution, FallsBackToTheFramebufferAndThenTo1280x800WithAnError) {
    TestSupport::TempDir dir;
    const auto file = dir / "screen.fb";
    std::ofstream{file};
    LogCapture log;
    EXPECT_EQ(Ui::resolveScreenSize(file.string(), "1024x600"), (ScreenSize{1024, 600}));
    EXPECT_EQ(log.err(), "");
    // A regular file answers no framebuffer query.
    EXPECT_EQ(Ui::resolveScreenSize(file.string(), "0x800"), (ScreenSize{1280, 800}));
    EXPECT_THAT(log.err(), testing::EndsWith("Error:  No screen resolution from  " + file.string() + " \n"));
}
