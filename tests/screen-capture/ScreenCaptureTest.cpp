/*
 * These tests drive the screen capture from its outer inputs, trigger files and raw key records,
 * and judge it by what ends up on disk, in the log and in the recorder's state. The fixture draws
 * a known 1280 x 800 screen and gives every test its own folders. A test builds the capture,
 * touches a file or writes records, then runs the main loop until a condition holds or a time
 * limit passes. The last two tests skip the main loop and check the pixel arithmetic of the blend
 * and of the grabbed image directly.
 */
#include "ui/touch-ui/screen/ScreenCapture.h"

#include "support/CannotRunHere.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/TempDir.h"
#include "support/graph/TestDependencies.h"
#include "tools/ScreenRecorder.h"
#include "ui/controller/Controller.h"
#include "ui/controller/DebugOverlayController.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <lv_test.h>
#include <lvgl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing or unreadable folder gives an empty list, because the constructor and the increment
// report through the error code instead of throwing. That lets a test poll for a file before its
// folder exists. The order of the result is whatever the directory yields, so callers index it
// only when they expect a single file.
std::vector<fs::path> filesWithExtension(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->path().extension() == extension) {
            files.push_back(it->path());
        }
    }
    return files;
}

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns. The parent folder must exist, since a failed open raises nothing here.
void touch(const fs::path& path) {
    std::ofstream(path) << "go";
}

// One raw input_event record as the kernel writes it.
std::string keyRecord(std::uint16_t code, std::int32_t value, std::uint16_t type = EV_KEY) {
    // On 64-bit Linux the first 16 bytes are the timestamp, left zero here, followed by type at
    // 16, code at 18 and value at 20. Value 1 is a press, 0 a release and 2 an auto-repeat.
    std::string record(24, '\0');
    std::memcpy(&record[16], &type, 2);
    std::memcpy(&record[18], &code, 2);
    std::memcpy(&record[20], &value, 4);
    return record;
}

// A short write counts as a failure. The assertion leaves only this helper, so the calling test
// goes on after it.
void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// Capability bits with the given keys set.
Ui::ScreenCapture::KeyBits keys(std::initializer_list<unsigned> codes) {
    Ui::ScreenCapture::KeyBits bits{};
    for (unsigned code : codes) {
        // One bit per key code, lowest bit first: KEY_R is 19, so it sets bit 3 of byte 2, giving
        // 0x08 there.
        bits[code / 8] |= std::uint8_t(1u << (code % 8));
    }
    return bits;
}

// The screen of the instrument's size on the test display, a graph, and folders of their own.
class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library must be initialised before the display exists, and the active screen belongs
        // to that display, so these three steps keep their order.
        lv_init();
        disp = LvTest::createDisplay(1280, 800);
        lv_obj_t* screen = lv_screen_active();
        lv_obj_set_style_bg_color(screen, lv_color_hex(0x203040), 0);
        lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
        // This opaque box covers x 100 to 399 and y 100 to 299; the grab test reads the pixel at
        // (200, 200) inside it. The second box is half transparent, so the pictures also contain
        // blended pixels.
        box(screen, 100, 100, 300, 200, 0xE04020, LV_OPA_COVER);
        box(screen, 900, 500, 200, 250, 0x20C040, LV_OPA_50);
        fs::create_directories(inputDir.path());
    }
    // A test's own capture and images are locals and are gone by now, while the fixture's members,
    // deps among them, are destroyed only after this has run.
    void TearDown() override {
        lv_obj_clean(lv_layer_top());
        lv_deinit();
    }

    // Border and radius are set to zero so that the fill colour reaches the edges and corners of
    // the box.
    static lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, std::uint32_t rgb,
                         lv_opa_t opa) {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_pos(o, x, y);
        lv_obj_set_size(o, w, h);
        lv_obj_set_style_bg_color(o, lv_color_hex(rgb), 0);
        lv_obj_set_style_bg_opa(o, opa, 0);
        lv_obj_set_style_border_width(o, 0, 0);
        lv_obj_set_style_radius(o, 0, 0);
        return o;
    }

    // Screenshots and screencasts are both looked for here and told apart by their extension.
    fs::path screenFolder() const { return deps.getRootDir() / "Recordings" / "Screen"; }

    // The folder the capture searches for input devices. It stays empty unless a test puts pipes
    // or a link in it, so the machine's real keyboards play no part.
    TestSupport::TempDir inputDir;
    TestSupport::TestDependencies deps;
    lv_display_t* disp = nullptr;
};

TEST_F(ScreenCaptureTest, TheScreenshotTriggerFileGivesOnePngOfTheScreenAsShown) {
    // A dialog on the top layer is part of the picture.
    box(lv_layer_top(), 500, 300, 280, 160, 0xF0F0F0, LV_OPA_COVER);
    LvTest::pump(16, 2);
    fs::create_directories(deps.getDebugDir());
    TestSupport::LogCapture log;
    Ui::ScreenCapture capture(deps, inputDir.path());
    touch(deps.getDebugDir() / "screenshot");
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return !filesWithExtension(screenFolder(), ".png").empty(); }, 10s))
        << log.out() << log.err();
    // The picture and the removal of the trigger are awaited separately, so the test does not
    // depend on which of them comes first.
    EXPECT_TRUE(
        TestSupport::runMainLoopUntil([&] { return !fs::exists(deps.getDebugDir() / "screenshot"); }, 10s))
        << "the trigger is deleted";
    TestSupport::runMainLoopFor(150ms);  // the trigger's later events take nothing more
    const auto pngs = filesWithExtension(screenFolder(), ".png");
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_NE(log.out().find("size 1280 x 800"), std::string::npos) << log.out();

    // Both pictures are left in the working directory under fixed names, so that a mismatch can be
    // looked at after the temporary folders are gone.
    ASSERT_TRUE(LvTest::writePng(disp, (fs::current_path() / "screen-capture-on-screen.png").string()));
    fs::copy_file(pngs[0], fs::current_path() / "screen-capture-screenshot.png",
                  fs::copy_options::overwrite_existing);
    cairo_surface_t* png = cairo_image_surface_create_from_png(pngs[0].c_str());
    // Cairo returns an error surface rather than null when it cannot read a file, hence the check
    // of the status before the size.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(png), 1280);
    ASSERT_EQ(cairo_image_surface_get_height(png), 800);
    std::uint32_t stride = 0;
    const std::uint8_t* shown = LvTest::framebuffer(disp, &stride);
    const std::uint8_t* saved = cairo_image_surface_get_data(png);
    const int savedStride = cairo_image_surface_get_stride(png);
    int differing = 0;
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 1280; ++x) {
            // Each image is stepped by its own stride, because the two may pad their rows
            // differently; a pixel takes 4 bytes in both.
            const std::uint8_t* a = shown + std::size_t(y) * stride + std::size_t(x) * 4;
            const std::uint8_t* b = saved + std::size_t(y) * savedStride + std::size_t(x) * 4;
            // Only the three colour bytes are compared, not the fourth. A difference of one step
            // passes as rounding: 100 against 101 is equal, 100 against 102 counts. The sum counts
            // channels, not pixels.
            for (int c = 0; c < 3; ++c) {
                differing += std::abs(int(a[c]) - int(b[c])) > 1;
            }
        }
    }
    cairo_surface_destroy(png);
    EXPECT_EQ(differing, 0) << "the screenshot holds the pixels on the screen";
}

TEST_F(ScreenCaptureTest, TheRecordTriggerFileStartsAndThenStopsAScreencast) {
    // The screencast's last line comes from the thread that finishes its file.
    TestSupport::SharedLogCapture log;
    Ui::ScreenCapture capture(deps, inputDir.path());
    Tools::ScreenRecorder& recorder = *deps.getScreenRecorder();
    touch(deps.getDebugDir() / "record");
    // Both conditions are needed: the recorder's state shows that it started, the file shows that
    // it writes into the expected folder.
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return recorder.isRecording() && !filesWithExtension(screenFolder(), ".mkv").empty(); }, 10s))
        << log.out() << log.err();
    // The first trigger must be gone before the second touch, which otherwise would rewrite the
    // existing file instead of creating a new one.
    EXPECT_TRUE(
        TestSupport::runMainLoopUntil([&] { return !fs::exists(deps.getDebugDir() / "record"); }, 10s));
    TestSupport::runMainLoopFor(300ms);  // a few frames
    touch(deps.getDebugDir() / "record");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !recorder.isRecording(); }, 10s));
    // Stopping has two stages: isRecording() turns false first, while the file may still be being
    // finished. The log counts and the file size below are final only once isEnding() is false
    // too, hence the longer limit.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !recorder.isEnding(); }, 60s));
    // Exactly one start and one stop show that each touch toggled the recording once, although one
    // touch can raise several file events.
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording started:"), 1u) << log.out();
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
    EXPECT_EQ(filesWithExtension(screenFolder(), ".mkv").size(), 1u);
    EXPECT_GT(fs::file_size(filesWithExtension(screenFolder(), ".mkv")[0]), 0u);
}

TEST_F(ScreenCaptureTest, KeyRecordsThroughAPipeTakeScreenshotsAndStepTheSeries) {
    const fs::path series = deps.getDebugDir() / "series";
    fs::create_directories(series);
    for (const char* name : {"a.svg", "b.svg", "c.svg"}) {
        std::ofstream(series / name)
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    }
    // event0 has P but no R, event1 is the keyboard, event2 is no device at all.
    for (const char* name : {"event0", "event1"}) {
        // A named pipe stands in for a device node: the capture can open and read it, and the test
        // feeds it from the other end.
        ASSERT_EQ(mkfifo((inputDir / name).c_str(), 0600), 0);
    }
    // The probe receives only a descriptor, not a path, so the devices are keyed by inode number,
    // which stat() on the path and fstat() on the descriptor both report.
    std::map<ino_t, Ui::ScreenCapture::KeyBits> devices;
    struct stat info {};
    stat((inputDir / "event0").c_str(), &info);
    devices[info.st_ino] = keys({KEY_P, KEY_A});
    stat((inputDir / "event1").c_str(), &info);
    devices[info.st_ino] = keys({KEY_P, KEY_R, KEY_EQUAL, KEY_MINUS});
    int probed = 0;
    auto probe = [&](int fd, Ui::ScreenCapture::KeyBits& bits) {
        ++probed;
        struct stat opened {};
        if (fstat(fd, &opened) != 0 || !devices.count(opened.st_ino)) {
            return false;
        }
        bits = devices[opened.st_ino];
        return true;
    };

    TestSupport::LogCapture log;
    Ui::ScreenCapture capture(deps, inputDir.path(), probe);
    // Two calls mean that event0 was asked and turned down before event1 was accepted, all within
    // the constructor.
    EXPECT_EQ(probed, 2) << "the search stops at the keyboard";
    // Opening a pipe for writing without blocking fails when nobody has it open for reading. The
    // result of each open therefore tells whether the capture kept that device or closed it.
    const int wrongDevice = open((inputDir / "event0").c_str(), O_WRONLY | O_NONBLOCK);
    const int keyboard = open((inputDir / "event1").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(keyboard, 0) << "the capture holds the keyboard's reading end";
    EXPECT_LT(wrongDevice, 0) << "nobody reads the device without R";

    auto& overlay = deps.getUiController()->getDebugOverlayController();
    // Reads the last positioned image, which is taken to be the one of the series; the list must
    // not be empty.
    const auto shownSeries = [&] {
        return overlay.getPositionedImages().back().image.path.filename().string();
    };
    ASSERT_EQ(shownSeries(), "a.svg");

    // Auto-repeats, releases and other event types do nothing; only the press counts.
    writeAll(keyboard, keyRecord(KEY_P, 2) + keyRecord(KEY_P, 0) + keyRecord(KEY_P, 1, EV_MSC) +
                           keyRecord(KEY_EQUAL, 2));
    // Nothing is expected to happen, so there is no condition to wait for and the loop simply runs
    // for a fixed time.
    TestSupport::runMainLoopFor(150ms);
    EXPECT_TRUE(filesWithExtension(screenFolder(), ".png").empty());
    EXPECT_EQ(shownSeries(), "a.svg");

    writeAll(keyboard, keyRecord(KEY_P, 1) + keyRecord(KEY_P, 2) + keyRecord(KEY_P, 2) + keyRecord(KEY_P, 0));
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return !filesWithExtension(screenFolder(), ".png").empty(); }, 10s));
    TestSupport::runMainLoopFor(150ms);
    EXPECT_EQ(filesWithExtension(screenFolder(), ".png").size(), 1u) << "held down: one screenshot";

    writeAll(keyboard, keyRecord(KEY_EQUAL, 1) + keyRecord(KEY_EQUAL, 0));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return shownSeries() == "b.svg"; }, 10s));
    // Two presses step back from b to a and then past the start to c. The intermediate a.svg may
    // never be seen by the poll, so only the end is checked.
    writeAll(keyboard, keyRecord(KEY_MINUS, 1) + keyRecord(KEY_MINUS, 1));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return shownSeries() == "c.svg"; }, 10s))
        << "wraps around";

    Tools::ScreenRecorder& recorder = *deps.getScreenRecorder();
    writeAll(keyboard, keyRecord(KEY_R, 1));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return recorder.isRecording(); }, 10s));
    // A second press without a release in between still counts, since value 1 marks a press of its
    // own.
    writeAll(keyboard, keyRecord(KEY_R, 1));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !recorder.isRecording(); }, 10s));
    close(keyboard);
}

TEST_F(ScreenCaptureTest, AnUnpluggedKeyboardIsLetGoAndTheNextOneIsFound) {
    // A pseudo-terminal's master stands in for the device: once its other side is closed, reads fail
    // with EIO as those of an unplugged keyboard fail.
    const int probeFd = open("/dev/ptmx", O_RDWR | O_NOCTTY);
    if (probeFd < 0) {
        CANNOT_RUN_HERE() << "no pseudo-terminals here";
    }
    close(probeFd);
    // Opening /dev/ptmx creates a new pseudo-terminal each time, so this one link yields a fresh
    // keyboard whenever the capture opens it again.
    fs::create_symlink("/dev/ptmx", inputDir / "event5");
    std::vector<int> sides;  // the other side of every keyboard the capture took
    auto probe = [&](int fd, Ui::ScreenCapture::KeyBits& bits) {
        int unlock = 0;
        // The other side of a pseudo-terminal starts locked; writing 0 unlocks it, and only then
        // can TIOCGPTPEER open it from the master's descriptor.
        if (ioctl(fd, TIOCSPTLCK, &unlock) != 0) {
            return false;
        }
        const int side = ioctl(fd, TIOCGPTPEER, O_RDWR | O_NOCTTY);
        if (side < 0) {
            return false;
        }
        termios raw{};
        tcgetattr(side, &raw);
        // Raw mode turns off line buffering, echo and character translation. Without it the binary
        // records would be held back until a newline or altered on the way.
        cfmakeraw(&raw);
        tcsetattr(side, TCSANOW, &raw);
        sides.push_back(side);
        bits = keys({KEY_P, KEY_R});
        return true;
    };
    TestSupport::LogCapture log;
    Ui::ScreenCapture capture(deps, inputDir.path(), probe);
    // The keyboard is taken during construction, before the main loop has run.
    ASSERT_EQ(sides.size(), 1u);

    // This is the only descriptor of that side, so closing it makes the capture's next read fail.
    close(sides[0]);  // unplugged
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return sides.size() == 2; }, 10s))
        << "the search starts again";
    writeAll(sides[1], keyRecord(KEY_P, 1));
    EXPECT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return !filesWithExtension(screenFolder(), ".png").empty(); }, 10s));
    close(sides[1]);
}

// The rows carry 12 bytes of padding, so a 3-pixel row takes 24 bytes instead of 12. Code that
// computed rows from the width instead of header.stride would hit wrong pixels. Bytes lie in the
// order blue, green, red, alpha.
lv_draw_buf_t* filledBuffer(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                            std::uint8_t a) {
    lv_draw_buf_t* buffer = lv_draw_buf_create(w, h, LV_COLOR_FORMAT_ARGB8888, w * 4 + 12);  // padded rows
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = buffer->data + y * buffer->header.stride + x * 4;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = a;
        }
    }
    return buffer;
}

TEST_F(ScreenCaptureTest, TheTopLayerBlendIsExactIntegerArithmeticClippedToTheScreen) {
    struct Case {
        std::uint8_t alpha;
        std::uint8_t blue, green, red;
    };
    // Screen (b 200, g 100, r 10, a 77) under a top colour (b 0, g 255, r 90).
    const Case cases[] = {
        {0, 200, 100, 10},
        {128, (200 * 127 + 0 * 128) / 255, (100 * 127 + 255 * 128) / 255, (10 * 127 + 90 * 128) / 255},
        {255, 0, 255, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alpha));
        Ui::ScreenCapture::Image screen(filledBuffer(3, 2, 200, 100, 10, 77));
        Ui::ScreenCapture::Image top(filledBuffer(5, 4, 0, 255, 90, c.alpha));  // larger than the screen
        Ui::ScreenCapture::blendTopLayer(*screen, *top);
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < 3; ++x) {
                const std::uint8_t* p = screen->data + y * screen->header.stride + x * 4;
                EXPECT_EQ(p[0], c.blue);
                EXPECT_EQ(p[1], c.green);
                EXPECT_EQ(p[2], c.red);
                EXPECT_EQ(p[3], 77) << "the screen's alpha stays";
            }
        }
    }
    // A top layer smaller than the screen leaves the rest alone.
    Ui::ScreenCapture::Image screen(filledBuffer(4, 4, 1, 2, 3, 255));
    Ui::ScreenCapture::Image top(filledBuffer(2, 1, 9, 9, 9, 255));
    Ui::ScreenCapture::blendTopLayer(*screen, *top);
    // With a top layer 2 wide and 1 high, pixel (0, 0) is covered, (2, 0) lies to its right and
    // (0, 1) below it.
    EXPECT_EQ(screen->data[0], 9);
    EXPECT_EQ(screen->data[2 * 4], 1);
    EXPECT_EQ(screen->data[screen->header.stride], 1);
}

TEST_F(ScreenCaptureTest, TheGrabbedScreenIsTheActiveScreenWithTheTopLayerOverIt) {
    // Empty top layer: the screen image alone.
    Ui::ScreenCapture::Image bare = Ui::ScreenCapture::grabScreen();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->header.w, 1280u);
    EXPECT_EQ(bare->header.h, 800u);
    Ui::ScreenCapture::Image alone(lv_snapshot_take(lv_screen_active(), LV_COLOR_FORMAT_ARGB8888));
    ASSERT_TRUE(alone);
    // Every seventh row is enough to reveal a shift or a wrong stride. Only the 1280 * 4 pixel
    // bytes are compared, as the padding behind them has no defined content.
    for (std::uint32_t y = 0; y < 800; y += 7) {
        ASSERT_EQ(std::memcmp(bare->data + y * bare->header.stride, alone->data + y * alone->header.stride,
                              1280 * 4),
                  0);
    }

    // Half-transparent white over the red box.
    box(lv_layer_top(), 150, 150, 100, 100, 0xFFFFFF, 128);
    Ui::ScreenCapture::Image grabbed = Ui::ScreenCapture::grabScreen();
    ASSERT_TRUE(grabbed);
    // The point (200, 200) lies inside both the red box and the white one, which covers 150 to 249
    // in both directions.
    const std::uint8_t* under = alone->data + 200 * alone->header.stride + 200 * 4;
    const std::uint8_t* over = grabbed->data + 200 * grabbed->header.stride + 200 * 4;
    // The expected value uses the layer's colour and alpha as the snapshot really holds them. With
    // white at alpha 128 over a red of 224, it would be (224 * 127 + 255 * 128) / 255 = 239.
    Ui::ScreenCapture::Image layer(lv_snapshot_take(lv_layer_top(), LV_COLOR_FORMAT_ARGB8888));
    const std::uint8_t* top = layer->data + 200 * layer->header.stride + 200 * 4;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(over[c], (under[c] * (255 - top[3]) + top[c] * top[3]) / 255);
    }
    // The bytes compared are row 0, well above the white box that starts at y 150.
    EXPECT_EQ(std::memcmp(grabbed->data, alone->data, 1280 * 4), 0) << "outside the dialog nothing changes";
}

}  // namespace
