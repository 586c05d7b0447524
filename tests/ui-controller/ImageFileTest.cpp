// Picture sizes read from PNG headers and SVG documents, and the one warning of every failure.
#include "ManualFiles.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/controller/manual/ImageFile.h"

#include <gtest/gtest.h>

#include <regex>

namespace ManualTest {
namespace {

using Ui::ImageFile;
using Ui::loadImageFile;

TEST(ImageFile, SizesComeFromThePngHeaderAndTheSvgIntrinsicSizeRoundedUp) {
    TestSupport::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int width;
        int height;
    };
    const Case cases[] = {
        {"photo.png", pngHeader(640, 480) + "whatever follows is not read", 640, 480},
        {"exact.png", pngHeader(1, 1), 1, 1},
        {"largest.png", pngHeader(0x7FFFFFFF, 3), 0x7FFFFFFF, 3},
        {"diagram.svg", svgOfSize("99.2", "10"), 100, 10},
        {"dot.svg", svgOfSize("0.5", "0.5"), 1, 1},
        // Not ".png": read as SVG whatever the name says.
        {"drawing.xml", svgOfSize("12", "34"), 12, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, c.bytes);
        TestSupport::LogCapture log;
        EXPECT_EQ(loadImageFile(dir / c.name),
                  (ImageFile{.width = c.width, .height = c.height, .path = dir / c.name}));
        EXPECT_EQ(log.out(), "");
    }
}

TEST(ImageFile, TheReturnedPathIsTheArgumentUnchanged) {
    TestSupport::TempDir dir;
    writeFile(dir / "pictures" / "a.png", pngHeader(2, 3));
    const auto relative = std::filesystem::relative(dir / "pictures" / "." / "a.png");
    ASSERT_TRUE(relative.is_relative());
    const auto image = loadImageFile(relative);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->path.native(), relative.native());
}

TEST(ImageFile, EveryFailureGivesNothingAndExactlyOneWarningWithThePath) {
    TestSupport::TempDir dir;
    const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00 more";
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file at all
    };
    const Case cases[] = {
        {"missing.png", ""},
        {"short.png", pngHeader(640, 480).substr(0, 20)},
        {"photo.png", jpeg},
        // Capital letters are no ".png": the header is then no SVG.
        {"X.PNG", pngHeader(640, 480)},
        {"zero-width.png", pngHeader(0, 480)},
        {"zero-height.png", pngHeader(640, 0)},
        {"huge.png", pngHeader(0x80000000u, 480)},
        {"huger.png", pngHeader(640, 0xFFFFFFFFu)},
        {"flat.svg", svgOfSize("0", "10")},
        {"broken.svg", "<svg"},
        {"nothing", "plain text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) {
            writeFile(dir / c.name, c.bytes);
        }
        TestSupport::LogCapture log;
        EXPECT_EQ(loadImageFile(dir / c.name), std::nullopt);
        const std::string path = (dir / c.name).string();
        // The common line form: the time stamp, then every element followed by one space.
        const std::string line = log.out();
        EXPECT_TRUE(std::regex_match(line.substr(0, 13), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d )")));
        EXPECT_EQ(line.substr(std::min<std::size_t>(13, line.size())),
                  "Warning:  could not load image " + path + " \n")
            << log.out();
        EXPECT_EQ(log.err(), "");
    }
}

TEST(ImageFile, AFolderIsNoPicture) {
    TestSupport::TempDir dir;
    std::filesystem::create_directories(dir / "folder.png");
    std::filesystem::create_directories(dir / "folder.svg");
    TestSupport::LogCapture log;
    EXPECT_EQ(loadImageFile(dir / "folder.png"), std::nullopt);
    EXPECT_EQ(loadImageFile(dir / "folder.svg"), std::nullopt);
}

}  // namespace
}  // namespace ManualTest
