/*
 * Writes small picture files into a temporary folder and checks what Ui::loadImageFile makes of
 * them: width, height and path for a usable picture, or an empty result and a warning in the log.
 * One test runs a table of file contents through a single loop; the other covers missing files, a
 * folder and a relative path. Each table row captures the log anew, so a warning from one row
 * cannot satisfy the check of the next.
 */
#include "ui/controller/manual/ImageFile.h"

#include "ImageFixtures.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using ImageFixtures::pngHeader;
using ImageFixtures::svg;
using ImageFixtures::writeFile;

struct Case {
    const char* name;
    std::string content;
    // Width, then height; empty means the load must be refused with a warning.
    std::optional<std::pair<int, int>> size;
};

TEST(ImageFile, SizesPngHeadersAndSvgDocumentsAndRefusesEverythingElse) {
    TestSupport::TempDir dir;
    // Fractional SVG sizes are expected rounded up, so 99.2 gives 100 and 0.5 gives 1, while 0 is
    // refused. 0x80000000 is one more than a signed 32-bit int holds. short.png keeps 20 bytes:
    // the 16 leading ones and the width, but no height.
    const Case cases[] = {
        {"big.png", pngHeader(640, 480), std::pair{640, 480}},
        {"header-only.png", pngHeader(3, 7, ""), std::pair{3, 7}},
        {"short.png", pngHeader(640, 480).substr(0, 20), std::nullopt},
        {"photo.png", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xDB\0\x43\0", std::nullopt},
        {"zero-width.png", pngHeader(0, 480), std::nullopt},
        {"huge.png", pngHeader(0x80000000u, 480), std::nullopt},
        {"huge-height.png", pngHeader(10, 0xFFFFFFFFu), std::nullopt},
        // Upper case is not ".png": the file is read as SVG and fails.
        {"shouting.PNG", pngHeader(640, 480), std::nullopt},
        {"fraction.svg", svg("width=\"99.2\" height=\"10\""), std::pair{100, 10}},
        {"tiny.svg", svg("width=\"0.5\" height=\"0.5\""), std::pair{1, 1}},
        {"flat.svg", svg("width=\"0\" height=\"10\""), std::nullopt},
        {"viewbox.svg", svg("viewBox=\"0 0 40.5 20\""), std::pair{41, 20}},
        {"no-size.svg", svg(""), std::nullopt},
        {"broken.svg", "<svg", std::nullopt},
        {"empty.svg", "", std::nullopt},
        // Any other extension, or none, is parsed as SVG.
        {"drawing", svg("width=\"12\" height=\"34\""), std::pair{12, 34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        writeFile(path, c.content);
        TestSupport::LogCapture log;
        const auto image = Ui::loadImageFile(path);
        if (c.size) {
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(image->width, c.size->first);
            EXPECT_EQ(image->height, c.size->second);
            EXPECT_EQ(image->path, path);
            EXPECT_EQ(log.out(), "");
        } else {
            EXPECT_FALSE(image.has_value());
            const std::string expected = "Warning:  could not load image " + path.string() + " \n";
            EXPECT_NE(log.out().find(expected), std::string::npos) << log.out();
        }
    }
}

TEST(ImageFile, MissingFilesAndFoldersGiveTheWarningAndTheRelativePathStaysAsGiven) {
    TestSupport::TempDir dir;
    {
        TestSupport::LogCapture log;
        EXPECT_FALSE(Ui::loadImageFile(dir / "missing.png"));
        EXPECT_FALSE(Ui::loadImageFile(dir / "missing.svg"));
        // The folder exists and has a picture's extension, so a test for existence alone would let
        // it through.
        std::filesystem::create_directory(dir / "folder.png");
        EXPECT_FALSE(Ui::loadImageFile(dir / "folder.png"));
        EXPECT_NE(log.out().find("could not load image " + (dir / "folder.png").string()), std::string::npos);
    }

    writeFile(dir / "rel.png", pngHeader(5, 6));
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back before the first
    // assertion, which could leave the test early and strand later tests in this folder.
    std::filesystem::current_path(dir.path());
    const auto image = Ui::loadImageFile("./rel.png");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->path.string(), "./rel.png");
    EXPECT_EQ((Ui::ImageFile{5, 6, "./rel.png"}), *image);
}

}  // namespace
