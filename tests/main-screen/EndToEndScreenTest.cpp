/*
 * Starts the built program as a separate process and compares its picture, pixel by pixel, with
 * the one the fixture renders in this process. The fixture saves its state to a file, which the
 * program loads at its start. The program draws into a regular file, and a converter turns that
 * into a PNG until the two pictures agree or time runs out. The process is then ended with SIGTERM
 * and must exit with status 0. The program's log is part of the failure messages.
 */
#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/screen/ScreenFixture.h"

#include "core/Api.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, so a log that does not exist yet simply
    // contains no match.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit status, or -1 when the process is still running at the deadline.
int waitUntilExit(pid_t pid, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        // With WNOHANG the call returns 0 while the process runs, so this polls every 5 ms instead
        // of blocking past the deadline.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // This is the raw wait status: take it apart with WIFEXITED and WEXITSTATUS before
            // comparing it with an exit code.
            return status;
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// A picture as 0xRRGGBB values, read back with cairo; empty when it cannot be read.
std::vector<uint32_t> readPng(const std::filesystem::path& file, int width, int height) {
    // On failure cairo returns a surface in an error state, not null, so it can be asked for its
    // status and is destroyed on every path.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    std::vector<uint32_t> pixels;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(surface) == width &&
        cairo_image_surface_get_height(surface) == height) {
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are stride bytes apart, which may be more than width * 4. With a stride of
                // 5120, the pixel at x 2, y 1 is at byte 5128. The mask drops the unused or alpha
                // byte.
                pixels.push_back(
                    *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4) &
                    0xFFFFFFu);
            }
        }
    }
    cairo_surface_destroy(surface);
    return pixels;
}

}  // namespace

// The real program, drawing into a regular file, against the fixture's render of the same state. Both
// find their sheets and fonts on the program's own search path.
class EndToEndScreenTest : public TestSupport::ScreenTest {
protected:
    void chooseFolders() override {}

    TestSupport::TempDir dir;
};

TEST_F(EndToEndScreenTest, TheProgramDrawsWhatTheFixtureDrawsAndEndsOnSigterm) {
    const auto state = dir / "state.json";
    const auto screen = dir / "screen.fb";
    const auto log = dir / "tavrel.log";
    Core::Api::Interface& core = *graph->getCoreApi();
    // Transport and tempo are fixed before saving, so that the program starts from the very state
    // drawn here.
    core.setParameter(Core::GlobalParameterId::Transport,
                      Core::ParameterValue(Core::TransportState::Stopped));
    core.setParameter(Core::GlobalParameterId::Tempo, Core::ParameterValue(120.0f));
    core.save(state);
    tick(2);
    ASSERT_TRUE(png("end-to-end-fixture"));
    // The elapsed time differs by the seconds between the two starts.
    lv_area_t time;
    // The second match is the elapsed time; at() throws if the top bar has fewer values. The
    // rectangle comes from the fixture's layout and masks both pictures.
    lv_obj_get_coords(findAll({"tilebar", "line", "value"}).at(1), &time);

    // Creates an empty file and closes it at once, so the path exists before the program is
    // started.
    std::ofstream{screen};
    // The child inherits the environment at the spawn, so the variables have to be set before it.
    setenv("ALSA_CONFIG_PATH", TAVREL_ASOUND_CONF, 1);
    setenv("ALSA_PLUGIN_DIR", TAVREL_ALSA_PLUGIN_DIR, 1);
    setenv("TAVREL_VIRTUAL_CARD_PLAYBACK", (dir / "playback.wav").c_str(), 1);
    const pid_t pid = TestSupport::spawnWithLog(
        {TAVREL_BINARY, "--root-dir", (dir / "root").string(), "--debug-dir", (dir / "debug").string(),
         "--settings-dir", (dir / "settings").string(), "--beat-library", (dir / "beats.json").string(),
         "--alsa", "tavrel_virtual", "--init", state.string(), "--framebuffer", screen.string(),
         "--screen-resolution", "1280x800"},
        log);
    unsetenv("TAVREL_VIRTUAL_CARD_PLAYBACK");
    ASSERT_GT(pid, 0);

    // Compared literally, double spaces included. Until the log has this text, no picture is
    // taken.
    const std::string layingOut = "Laying out  " + screen.string() + "  for  1280 x 800";
    // Starts at the full pixel count, so a run in which no frame could be read fails instead of
    // passing with 0.
    std::size_t differing = std::size_t(W) * H;
    int firstX = -1, firstY = -1;
    uint32_t programPixel = 0, fixturePixel = 0;
    const auto end = Clock::now() + 60s;
    // Ends on a match, at the deadline, or as soon as the process is no longer running.
    while (differing != 0 && Clock::now() < end && waitpid(pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(100ms);
        if (readFile(log).find(layingOut) == std::string::npos) {
            continue;
        }
        const auto picture = dir / "screen.png";
        const std::string command =
            std::string(TAVREL_FB_TO_PNG) + " " + screen.string() + " 1280 800 " + picture.string();
        // The program may be writing the file at this moment, so a failed conversion or an
        // unreadable picture only leads to another try.
        if (std::system(command.c_str()) != 0) {
            continue;
        }
        const std::vector<uint32_t> frame = readPng(picture, W, H);
        if (frame.empty()) {
            continue;
        }
        // Counted anew for every frame: the final number describes the last picture compared, not
        // a sum.
        differing = 0;
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                // LVGL areas include their x2 and y2, hence <= on both sides.
                const bool inTime = x >= time.x1 && x <= time.x2 && y >= time.y1 && y <= time.y2;
                if (!inTime && frame[size_t(y) * W + size_t(x)] != pixel(x, y)) {
                    // The count is still 0 at the first difference, so just that pixel is kept for
                    // the message.
                    if (differing++ == 0) {
                        firstX = x, firstY = y;
                        programPixel = frame[size_t(y) * W + size_t(x)], fixturePixel = pixel(x, y);
                    }
                }
            }
        }
        // Copied whether or not the frames agree, so the picture of a failed run can be looked at
        // afterwards.
        std::filesystem::copy_file(picture, std::string(TAVREL_SCREEN_PNGS_DIR) + "/end-to-end-program.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(differing, 0u) << "first at " << firstX << "," << firstY << ": program " << std::hex
                             << programPixel << ", fixture " << fixturePixel << "\n"
                             << readFile(log);

    const auto killed = Clock::now();
    kill(pid, SIGTERM);
    // One 16 ms tick ends the loop; the rest is the ordinary teardown (saving, closing the card),
    // which a loaded machine may take its time over: the bound only tells an end from a hang.
    int status = waitUntilExit(pid, 60s);
    const auto exited = Clock::now();
    if (status == -1) {
        // The second wait blocks until the killed process is collected, so that none is left
        // behind when FAIL returns from the test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running 60 s after SIGTERM\n" << readFile(log);
    }
    std::printf("ended %.3f s after SIGTERM\n", std::chrono::duration<double>(exited - killed).count());
    // A process ended by the signal itself would not count as exited: the program has to catch
    // SIGTERM and return 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readFile(log);
    EXPECT_NE(readFile(log).find("Received termination signal"), std::string::npos);
}
