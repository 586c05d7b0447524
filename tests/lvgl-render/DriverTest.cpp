/*
 * Runs the framebuffer, multi-touch and evdev drivers without hardware, on plain files, pipes and
 * small mounted disks. The framebuffer tests give a display its file and size, then ask for the
 * error or draw a frame, which is when the file gets its blocks, and compare the file's bytes. The
 * touch tests write kernel input records into a pipe and call the LVGL read callbacks by hand,
 * with a clock that moves only when a test moves it. Each test starts and ends LVGL itself, so no
 * display or input device carries over.
 */
#include "RenderFixture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <lv_multitouch.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Gives each test a fresh LVGL and its own directory. A display that a test does not delete goes
// with lv_deinit(), while the directory still exists.
class FbdevTest : public ::testing::Test {
protected:
    void SetUp() override { lv_init(); }
    void TearDown() override { lv_deinit(); }

    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, so
    // callers check the size before they index.
    std::vector<uint8_t> readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Starts from an empty file, also when one was there already. The resolution is set last,
    // before anything asks for the error or draws, so the file is sized for w x h. The opaque
    // background gives every pixel a known colour.
    lv_display_t* openOn(const std::filesystem::path& file, int32_t w, int32_t h) {
        { std::ofstream create(file); }
        lv_display_t* disp = lv_linux_fbdev_create();
        lv_linux_fbdev_set_file(disp, file.c_str());
        lv_display_set_offset(disp, 0, 0);
        lv_display_set_resolution(disp, w, h);
        lv_obj_t* scr = lv_display_get_screen_active(disp);
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x102030), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        return disp;
    }

    TestSupport::TempDir dir;
};

TEST_F(FbdevTest, RegularFileIsA32BitFramebufferOfTheConfiguredResolution) {
    lv_display_t* disp = openOn(dir / "fb", 1280, 800);
    EXPECT_STREQ(lv_linux_fbdev_get_error(disp), "");
    EXPECT_EQ(lv_display_get_color_format(disp), LV_COLOR_FORMAT_XRGB8888);
    EXPECT_EQ(lv_display_get_render_mode(disp), LV_DISPLAY_RENDER_MODE_PARTIAL);
    lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(disp));
    lv_obj_set_pos(o, 100, 200);
    lv_obj_set_size(o, 10, 10);
    lv_obj_set_style_bg_color(o, lv_color_hex(0xFF0000), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_refr_now(disp);
    std::vector<uint8_t> bytes = readFile(dir / "fb");
    ASSERT_EQ(bytes.size(), size_t(1280) * 800 * 4);
    // Wrong pixels are counted and checked once, so a broken frame gives one failure instead of up
    // to a million.
    size_t wrong = 0;
    for (int32_t y = 0; y < 800; ++y) {
        for (int32_t x = 0; x < 1280; ++x) {
            // Rows follow each other without padding: pixel (100, 200) starts at byte (200 * 1280
            // + 100) * 4 = 1024400.
            const uint8_t* p = &bytes[(size_t(y) * 1280 + size_t(x)) * 4];
            bool inRect = x >= 100 && x < 110 && y >= 200 && y < 210;
            // The bytes of a pixel are blue, green, red and then a filler that must be 0xFF, so
            // 0x102030 is stored as 30 20 10 FF.
            uint8_t b = inRect ? 0x00 : 0x30, g = inRect ? 0x00 : 0x20, r = inRect ? 0xFF : 0x10;
            wrong += p[0] != b || p[1] != g || p[2] != r || p[3] != 0xFF;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(FbdevTest, Rotation90SwapsTheResolutionAndRotatesTheOutput) {
    lv_display_t* disp = openOn(dir / "fb", 1280, 800);
    lv_display_set_rotation(disp, LV_DISPLAY_ROTATION_90);
    EXPECT_EQ(lv_display_get_horizontal_resolution(disp), 800);
    EXPECT_EQ(lv_display_get_vertical_resolution(disp), 1280);
    lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(disp));
    lv_obj_set_size(o, 10, 20);  // logical top left corner
    lv_obj_set_style_bg_color(o, lv_color_hex(0xFF0000), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_refr_now(disp);
    std::vector<uint8_t> bytes = readFile(dir / "fb");
    ASSERT_EQ(bytes.size(), size_t(1280) * 800 * 4);  // the physical panel
    // Looks at the red byte alone, which is enough here: it is 0xFF in the object and 0x10 in the
    // background.
    auto red = [&](int32_t x, int32_t y) { return bytes[(size_t(y) * 1280 + size_t(x)) * 4 + 2] == 0xFF; };
    // Logical (x, y) lands at physical (1279 - y, x): the picture turned a quarter clockwise.
    EXPECT_TRUE(red(1279, 0));
    // The object's last logical pixel (9, 19) lands at (1260, 9). The next two checks step just
    // outside it, to logical (0, 20) and (10, 0), and the last looks where the object would be
    // without rotation.
    EXPECT_TRUE(red(1279 - 19, 9));
    EXPECT_FALSE(red(1279 - 20, 0));
    EXPECT_FALSE(red(1279, 10));
    EXPECT_FALSE(red(0, 0));
}

TEST_F(FbdevTest, MissingDeviceGivesAClearErrorAndNoOutput) {
    lv_display_t* disp = lv_linux_fbdev_create();
    // The directory itself does not exist, so the file can be neither opened nor created. The
    // message has to name the path as well as the failure.
    lv_linux_fbdev_set_file(disp, (dir / "missing" / "fb0").c_str());
    std::string error = lv_linux_fbdev_get_error(disp);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(disp));
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_refr_now(disp);  // renders and flushes into nothing, without crashing
    lv_display_delete(disp);
}

// Before its blocks were reserved, the file was mapped sparse and the first frame written into it
// on a full disk ended the process with SIGBUS.
TEST_F(FbdevTest, AScreenFileThatFindsNoRoomIsLeftUnmappedWithTheReason) {
    // The disk holds 1048576 bytes and the screen needs 1280 * 800 * 4 = 4096000.
    TestSupport::SmallDisk disk(1 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    lv_display_t* disp = openOn(disk / "screen.fb", 1280, 800);
    std::string error = lv_linux_fbdev_get_error(disp);
    // Stops the test on a mismatch, since the drawing below is meant for a display whose
    // reservation failed.
    ASSERT_EQ(error, "cannot reserve 4096000 bytes for " + (disk / "screen.fb").string() +
                         ": No space left on device");
    lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(disp));
    lv_obj_set_size(o, 1280, 800);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_refr_now(disp);  // flushes into nothing
    lv_display_delete(disp);
}

TEST_F(FbdevTest, AScreenFileTakesTheBlocksThatFitAndKeepsThemOnAFullDisk) {
    // On this disk of 1048576 bytes, 800 x 480 would need 1536000 and 320 x 240 needs only 307200.
    // An error from the first size must not outlive the second.
    TestSupport::SmallDisk disk(1 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    const std::filesystem::path file = disk / "screen.fb";
    // The driver's first resolution, 800 x 480, does not fit; the one set after it does.
    lv_display_t* disp = openOn(file, 320, 240);
    EXPECT_STREQ(lv_linux_fbdev_get_error(disp), "");
    lv_obj_t* scr = lv_display_get_screen_active(disp);
    // Draws one full frame in the colour and returns how many pixels of the file differ, leaving
    // the filler byte out. An empty file would return 0, so the size check is what catches that
    // case.
    const auto shownColour = [&](uint32_t colour) {
        lv_obj_set_style_bg_color(scr, lv_color_hex(colour), 0);
        lv_refr_now(disp);
        std::vector<uint8_t> bytes = readFile(file);
        EXPECT_EQ(bytes.size(), size_t(320) * 240 * 4);
        size_t wrong = 0;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            wrong += bytes[i] != (colour & 0xFF) || bytes[i + 1] != ((colour >> 8) & 0xFF) ||
                     bytes[i + 2] != ((colour >> 16) & 0xFF);
        }
        return wrong;
    };
    EXPECT_EQ(shownColour(0x102030), 0u);
    // A file whose blocks are all there needs no room: opened again on the full disk it still works.
    disk.fill();
    lv_linux_fbdev_set_file(disp, file.c_str());
    EXPECT_STREQ(lv_linux_fbdev_get_error(disp), "");
    // A new colour, so the bytes of the first frame cannot pass for a successful second one.
    EXPECT_EQ(shownColour(0x405060), 0u);
    lv_display_delete(disp);
}

// The window sets the driver's own first size before the screen's: only the last one that is set
// before the driver is asked for its error or draws a frame is the screen's.
TEST_F(FbdevTest, AScreenFileGetsBlocksOnlyForTheSizeItIsGivenLast) {
    const std::filesystem::path file = dir / "screen.fb";
    { std::ofstream create(file); }
    lv_display_t* disp = lv_linux_fbdev_create();
    lv_linux_fbdev_set_file(disp, file.c_str());
    lv_display_set_resolution(disp, 640, 400);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "800 x 480 or 640 x 400 was reserved before the last size was set";
    // A reservation can take blocks without changing the file's length, so the block count is
    // checked too.
    EXPECT_EQ(st.st_blocks, 0);
    lv_display_set_resolution(disp, 320, 240);
    // Asking for the error makes the driver take its blocks, for the size in force now: 320 * 240
    // * 4 = 307200 bytes.
    EXPECT_STREQ(lv_linux_fbdev_get_error(disp), "");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 320 * 240 * 4);
    // Changed after that, the screen follows at once.
    lv_display_set_resolution(disp, 160, 120);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 160 * 120 * 4);
    // The display goes before the file is emptied: touching a mapped page beyond the end of a
    // shortened file raises SIGBUS.
    lv_display_delete(disp);

    // A display that is only drawn takes its file at the first frame, at the size it has then.
    { std::ofstream create(file, std::ios::trunc); }
    disp = openOn(file, 320, 240);
    // Nothing has asked for the error here, so this frame alone has to give the file its full size
    // before drawing into it.
    lv_refr_now(disp);
    EXPECT_EQ(readFile(file).size(), size_t(320) * 240 * 4);
    EXPECT_STREQ(lv_linux_fbdev_get_error(disp), "");
    lv_display_delete(disp);
}

// ext4 keeps every block a failed reservation took before it ran out, and a file that was there
// before may be sparse: a screen that found no room once left the disk full for every store after
// it, and after the program too.
TEST_F(FbdevTest, AScreenFileThatFindsNoRoomOnExt4IsLeftAsItWasFound) {
    constexpr off_t screenBytes = 1280 * 800 * 4;
    // A file that came back in pieces may keep a block of ext4's own that maps them.
    constexpr int64_t kBookkeeping = 16 << 10;
    struct Case {
        const char* name;
        off_t size;                                  // the file as it was found
        std::vector<std::pair<off_t, size_t>> data;  // where it held bytes; the rest is holes
    };
    const Case cases[] = {
        {.name = "new and empty", .size = 0, .data = {}},
        {.name = "the screen's size, with a few rows written", .size = screenBytes, .data = {{0, 65536}}},
        {.name = "longer than the screen, written at both ends",
         .size = 6'000'000,
         .data = {{0, 8192}, {6'000'000 - 4096, 4096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
        SKIP_UNLESS_MOUNTED(disk);
        const std::filesystem::path file = disk / "screen.fb";
        std::vector<uint8_t> held;
        {
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // Writes the stretches at their offsets and leaves the gaps between them as holes,
            // which read as zeros but take no blocks.
            for (const auto& [at, length] : c.data) {
                std::vector<uint8_t> bytes(length);
                for (size_t i = 0; i < length; ++i) {
                    // The offset goes into the pattern so that data ending up in the wrong place
                    // is noticed: the stretch at 0 begins 0, 7, 14, the one at 5995904 begins 128,
                    // 135, 142.
                    bytes[i] = uint8_t(i * 7 + size_t(at));
                }
                ASSERT_EQ(pwrite(fd, bytes.data(), length, at), ssize_t(length));
            }
            // Gives the file its full length. For the second case this adds a hole from 65536 to
            // 4096000; the other two already have their size.
            ASSERT_EQ(ftruncate(fd, c.size), 0);
            // ext4 puts off choosing blocks until data is written back. Without this the file's
            // own blocks could be taken later and be counted against the driver.
            ASSERT_EQ(fsync(fd), 0);
            close(fd);
            held = readFile(file);
        }
        // A little less than the screen needs: it gets most of its blocks before it runs out.
        ASSERT_TRUE(disk.fillUntilFree(2'600'000)) << disk.freeBytes();
        const uint64_t freeBefore = disk.freeBytes();
        // The reservation must have plenty to take before it fails, or space that was not given
        // back could hide within kBookkeeping. Even the case that holds most of the screen already
        // still needs 4096000 - 65536 = 4030464 bytes, more than is free.
        ASSERT_GT(freeBefore, 2'000'000u);
        // Space lost since the measurement. It is signed because the disk may also end up with a
        // little more free space than before.
        const auto taken = [&] { return int64_t(freeBefore) - int64_t(disk.freeBytes()); };
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);

        lv_display_t* disp = lv_linux_fbdev_create();
        lv_linux_fbdev_set_file(disp, file.c_str());
        lv_display_set_offset(disp, 0, 0);
        lv_display_set_resolution(disp, 1280, 800);
        // This call triggers the reservation, so the final size has to be set before it.
        EXPECT_EQ(std::string(lv_linux_fbdev_get_error(disp)),
                  "cannot reserve 4096000 bytes for " + file.string() + ": No space left on device");
        EXPECT_LE(taken(), kBookkeeping) << "the disk did not get its space back";
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        // The length must return to what it was: 0 for the new file, and still 6000000 for the
        // long one, not the screen's 4096000.
        EXPECT_EQ(after.st_size, before.st_size);
        // st_blocks counts units of 512 bytes, so 16384 bytes allow 32 units more than before.
        EXPECT_LE(int64_t(after.st_blocks - before.st_blocks) * 512, kBookkeeping);
        EXPECT_TRUE(readFile(file) == held) << "what the file held was changed";
        lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(disp));
        lv_obj_set_size(o, 1280, 800);
        lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
        lv_refr_now(disp);  // flushes into nothing
        lv_display_delete(disp);
        // Checked again because drawing or deleting the display could try the reservation once
        // more or write into the file.
        EXPECT_LE(taken(), kBookkeeping);
        EXPECT_TRUE(readFile(file) == held);
    }
}

// --- Multi-touch reader over a pipe ---

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        lv_init();
        disp = LvTest::createDisplay(1280, 800);
        int fds[2];
        // Both ends are non-blocking, so reading an empty pipe returns at once instead of hanging
        // the test.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        writeFd = fds[1];
        // The reader takes its time from the member now, so a test decides with ++now when the
        // pipe may be read again.
        reader = std::make_unique<LvDrivers::MultiTouch>(fds[0], disp, true, 5, [this] { return now; });
        ASSERT_EQ(reader->indevs().size(), 5u);
    }
    // The reader goes first, while the display and input devices it works with still exist;
    // lv_deinit() comes last.
    void TearDown() override {
        reader.reset();
        close(writeFd);
        lv_deinit();
    }

    // Writes the events as one report. The zeroed record at the end is EV_SYN with SYN_REPORT,
    // which the kernel sends to close a report. A failed write ends only this function, and the
    // test goes on after the call.
    void send(std::initializer_list<std::array<int, 3>> events) {
        for (const auto& e : events) {
            input_event ev{};
            ev.type = uint16_t(e[0]);
            ev.code = uint16_t(e[1]);
            ev.value = e[2];
            ASSERT_EQ(write(writeFd, &ev, sizeof ev), ssize_t(sizeof ev));
        }
        input_event syn{};
        ASSERT_EQ(write(writeFd, &syn, sizeof syn), ssize_t(sizeof syn));
    }

    struct Report {
        bool pressed;
        lv_point_t point;
        int32_t id;
    };
    // Calls the device's read callback directly, as LVGL would when it polls. The id is fetched
    // afterwards because it belongs to the state that this call reported. The device number must
    // be 0 to 4.
    Report read(int device) {
        lv_indev_t* indev = reader->indevs()[size_t(device)];
        lv_indev_data_t data{};
        lv_indev_get_read_cb(indev)(indev, &data);
        auto* d = static_cast<LvDrivers::MultiTouch::InputData*>(lv_indev_get_driver_data(indev));
        return {data.state == LV_INDEV_STATE_PRESSED, data.point, d->reportedId};
    }

    lv_display_t* disp = nullptr;
    int writeFd = -1;
    // Milliseconds as the reader sees them. After a first read, a test has to advance this before
    // new events are noticed.
    uint64_t now = 1000;
    std::unique_ptr<LvDrivers::MultiTouch> reader;
};

TEST_F(TouchTest, TwoSlotsPressTwoDevicesWithTheirTrackingIds) {
    // A slot event selects the contact that the following events describe, so each position
    // belongs to the slot named before it.
    send({{EV_ABS, ABS_MT_SLOT, 0},
          {EV_ABS, ABS_MT_TRACKING_ID, 12},
          {EV_ABS, ABS_MT_POSITION_X, 100},
          {EV_ABS, ABS_MT_POSITION_Y, 200},
          {EV_ABS, ABS_MT_SLOT, 1},
          {EV_ABS, ABS_MT_TRACKING_ID, 13},
          {EV_ABS, ABS_MT_POSITION_X, 300},
          {EV_ABS, ABS_MT_POSITION_Y, 400}});
    // The first read takes in the whole report, for both slots. The second happens in the same
    // millisecond and still finds its contact.
    Report r0 = read(0), r1 = read(1);
    EXPECT_TRUE(r0.pressed);
    EXPECT_EQ(r0.id, 12);
    EXPECT_EQ(r0.point.x, 100);
    EXPECT_EQ(r0.point.y, 200);
    EXPECT_TRUE(r1.pressed);
    EXPECT_EQ(r1.id, 13);
    EXPECT_EQ(r1.point.x, 300);
    for (int d = 2; d < 5; ++d)
        EXPECT_FALSE(read(d).pressed) << d;
    EXPECT_EQ(reader->activeCount(), 2u);
    auto* data =
        static_cast<LvDrivers::MultiTouch::InputData*>(lv_indev_get_driver_data(reader->indevs()[0]));
    EXPECT_EQ(data->tag, 0x54494E44u);
    // The input data reaches the count through a pointer and must show the same number as the
    // reader.
    EXPECT_EQ(*data->activeCount, 2u);
}

TEST_F(TouchTest, LiftAndNewContactInOneReportGiveAReleaseThenAPress) {
    // No slot is named, so the events go to slot 0, which is selected from the start.
    send({{EV_ABS, ABS_MT_TRACKING_ID, 12},
          {EV_ABS, ABS_MT_POSITION_X, 100},
          {EV_ABS, ABS_MT_POSITION_Y, 200}});
    ASSERT_TRUE(read(0).pressed);
    // Tracking id -1 lifts the old contact and 14 starts a new one in the same slot. Reporting
    // only the final state would look like one finger jumping from x = 100 to 150, so the release
    // has to come out in a read of its own.
    send({{EV_ABS, ABS_MT_TRACKING_ID, -1},
          {EV_ABS, ABS_MT_TRACKING_ID, 14},
          {EV_ABS, ABS_MT_POSITION_X, 150}});
    ++now;
    Report release = read(0);
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.id, 12);
    EXPECT_EQ(release.point.x, 100);  // the last point of the old contact
    ++now;
    Report press = read(0);
    EXPECT_TRUE(press.pressed);
    EXPECT_EQ(press.id, 14);
    EXPECT_EQ(press.point.x, 150);
    // The new contact sent no y. The kernel reports only values that change, so the slot's last y
    // of 200 still holds.
    EXPECT_EQ(press.point.y, 200);
    send({{EV_ABS, ABS_MT_TRACKING_ID, -1}});
    ++now;
    EXPECT_FALSE(read(0).pressed);
    EXPECT_EQ(reader->activeCount(), 0u);
}

TEST_F(TouchTest, SingleTouchDeviceDrivesDeviceZeroWithIdZero) {
    // This protocol has neither slots nor tracking ids: ABS_X and ABS_Y give the position and
    // BTN_TOUCH alone decides between pressed and released.
    send({{EV_ABS, ABS_X, 40}, {EV_ABS, ABS_Y, 50}, {EV_KEY, BTN_TOUCH, 1}});
    Report r = read(0);
    EXPECT_TRUE(r.pressed);
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.point.x, 40);
    for (int d = 1; d < 5; ++d)
        EXPECT_FALSE(read(d).pressed);
    send({{EV_KEY, BTN_TOUCH, 0}});
    ++now;
    EXPECT_FALSE(read(0).pressed);
}

TEST_F(TouchTest, CalibrationScalesAndClampsToTheDisplay) {
    struct Case {
        LvDrivers::MultiTouch::Calibration cal;
        lv_point_t offset;
        int32_t raw;
        int32_t x;
    } cases[] = {
        {{0, 4095, 0, 4095}, {0, 0}, 4095, 1279},
        {{0, 4095, 0, 4095}, {0, 0}, 0, 0},
        {{0, 4095, 0, 4095}, {0, 0}, 5000, 1279},
        {{0, 4095, 0, 4095}, {0, 0}, -100, 0},
        {{0, 4095, 0, 4095}, {0, 0}, 2048, 2048 * 1279 / 4095},
        {{100, 100, 0, 4095}, {30, 40}, 3000, 30},  // empty range: the offset
        {{0, 4095, 0, 4095}, {30, 40}, 4095, 30 + 1279},
    };
    for (const Case& c : cases) {
        lv_display_set_offset(disp, c.offset.x, c.offset.y);
        reader->setCalibration(c.cal);
        // The touch is never lifted between cases; each one only sends a new position, and the
        // clock has to advance for it to be read.
        send({{EV_ABS, ABS_X, c.raw}, {EV_KEY, BTN_TOUCH, 1}});
        ++now;
        EXPECT_EQ(read(0).point.x, c.x) << c.raw;
    }
}

TEST_F(TouchTest, DrainsOncePerMillisecondAndSurvivesSplitRecords) {
    send({{EV_ABS, ABS_MT_TRACKING_ID, 5}, {EV_ABS, ABS_MT_POSITION_X, 10}});
    ASSERT_TRUE(read(0).pressed);
    send({{EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, 6}});
    // The events are already in the pipe, but device 0 caused a read in this millisecond. The same
    // call succeeds once the clock moves on.
    EXPECT_FALSE(read(1).pressed) << "same millisecond: the queue is not read again";
    ++now;
    EXPECT_TRUE(read(1).pressed);
    // Half a record now, the rest later.
    input_event ev{};
    ev.type = EV_ABS;
    ev.code = ABS_MT_POSITION_X;
    ev.value = 777;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ev);
    // The reader has to keep these 10 bytes until the rest arrives. If it dropped them, it would
    // take the remainder for the start of a new record and misread all that follows.
    ASSERT_EQ(write(writeFd, bytes, 10), 10);
    ++now;
    EXPECT_TRUE(read(1).pressed);
    ASSERT_EQ(write(writeFd, bytes + 10, sizeof ev - 10), ssize_t(sizeof ev - 10));
    ++now;
    // Slot 1 is still selected from the earlier report, so the position reaches device 1. No
    // closing record was sent: the value counts as soon as its own record is complete.
    EXPECT_EQ(read(1).point.x, 777);
}

TEST(EvdevTest, ReadsAbsolutePositionsAndTouchFromAnyEventSource) {
    lv_init();
    LvTest::createDisplay(320, 240);
    TestSupport::TempDir dir;
    std::string path = (dir / "event0").string();
    // A path that does not exist gives no device at all, so callers have to check for null.
    EXPECT_EQ(lv_evdev_create(LV_INDEV_TYPE_POINTER, (dir / "none").c_str()), nullptr);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The driver must open the pipe first: opening a fifo for writing with O_NONBLOCK fails while
    // nobody has it open for reading. That this call returns also shows that the driver does not
    // wait for a writer.
    lv_indev_t* indev = lv_evdev_create(LV_INDEV_TYPE_POINTER, path.c_str());
    ASSERT_NE(indev, nullptr);
    int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0);
    for (auto [type, code, value] :
         {std::array<int, 3>{EV_ABS, ABS_X, 50}, {EV_ABS, ABS_Y, 60}, {EV_KEY, BTN_TOUCH, 1}}) {
        input_event ev{};
        ev.type = uint16_t(type), ev.code = uint16_t(code), ev.value = value;
        ASSERT_EQ(write(w, &ev, sizeof ev), ssize_t(sizeof ev));
    }
    lv_indev_data_t data{};
    // One call has to take in all three waiting events, as the position and the press are checked
    // together.
    lv_indev_get_read_cb(indev)(indev, &data);
    EXPECT_EQ(data.state, LV_INDEV_STATE_PRESSED);
    EXPECT_EQ(data.point.x, 50);
    EXPECT_EQ(data.point.y, 60);
    close(w);
    lv_deinit();
}

TEST(MultiTouchProbeTest, ProbesThePathsOfThePatternAndSkipsWhatAnswersNoAxisQuery) {
    TestSupport::TempDir dir;
    std::ofstream(dir / "event0") << "a regular file";
    // A fifo without a writer would hold up a blocking open for reading, so it also matters that
    // probe() returns.
    ASSERT_EQ(mkfifo((dir / "event1").c_str(), 0600), 0);
    std::ofstream(dir / "event64") << "beyond the probed numbers";
    EXPECT_EQ(LvDrivers::MultiTouch::probe((dir / "event%d").string()), std::nullopt);
    EXPECT_EQ(LvDrivers::MultiTouch::probe((dir / "missing%d").string()), std::nullopt);
    EXPECT_STREQ(LvDrivers::MultiTouch::DEFAULT_PROBE_PATTERN, "/dev/input/event%d");
}

TEST(TestDisplayTest, RecordsTheFlushedRectanglesUntilCleared) {
    lv_init();
    lv_display_t* disp = LvTest::createDisplay(100, 80);
    lv_obj_t* o = lv_obj_create(lv_display_get_screen_active(disp));
    lv_obj_set_pos(o, 10, 20);
    lv_obj_set_size(o, 30, 40);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_refr_now(disp);
    ASSERT_FALSE(LvTest::flushedAreas(disp).empty());
    EXPECT_EQ(LvTest::flushedAreas(disp).size(), LvTest::flushCount(disp));
    // Forgets the first frame, so that the areas below come from the move alone.
    LvTest::clearFlushedAreas(disp);
    EXPECT_TRUE(LvTest::flushedAreas(disp).empty());
    lv_obj_set_x(o, 50);
    lv_refr_now(disp);
    // The old and the new place are repainted; nothing else.
    int32_t x1 = 100, x2 = -1;
    // The object moves from columns 10 to 39 to columns 50 to 79, in rows 20 to 59. The outermost
    // columns are taken over all areas, so it does not matter whether LVGL joins the two places
    // into one.
    for (const lv_area_t& a : LvTest::flushedAreas(disp)) {
        x1 = std::min(x1, a.x1);
        x2 = std::max(x2, a.x2);
        EXPECT_GE(a.y1, 20);
        EXPECT_LE(a.y2, 59);
    }
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(x2, 79);
    // This display does not come from the test helper and has no record of flushes; asking for it
    // must give an empty list.
    lv_display_t* plain = lv_display_create(10, 10);
    EXPECT_TRUE(LvTest::flushedAreas(plain).empty());
    lv_deinit();
}

}  // namespace
