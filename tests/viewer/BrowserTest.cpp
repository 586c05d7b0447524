// The viewer page in headless Chromium (driven through playwright-core by browser/driver.mjs)
// against a live service on a memory display: the canvas takes the hello's size and shows exactly
// the display's frame, an LED colours its pad, and the page comes back by itself after the server
// restarts; then the page against the program itself, whose screen file it shows. The screenshot
// stays beside the test executable as "viewer-page.png".
#include "support/CannotRunHere.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/graph/TestDependencies.h"
#include "viewer/Service.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <lv_test.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Color = Ui::Hw::LedState::Color;
using nlohmann::json;

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// The driver as a child process over two pipes. While a request waits for its answer the default
// main context keeps running, so the service serves the page meanwhile.
class Browser {
public:
    Browser() {
        // Run with standard input closed, a pipe end could land on descriptor 0 and be taken for
        // the child's own standard input.
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
                (void)open("/dev/null", O_RDWR);
            }
        }
        const std::string script = std::string(VIEWER_BROWSER_DIR) + "/driver.mjs";
        gchar* argv[] = {const_cast<gchar*>("/usr/bin/node"), const_cast<gchar*>(script.c_str()), nullptr};
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(VIEWER_BROWSER_DIR, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                      nullptr, &m_pid, &m_in, &m_out, nullptr, &error)) {
            m_spawnError = error ? error->message : "spawn failed";
            g_clear_error(&error);
            return;
        }
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);  // a driver that died answers "gone", it does not end the test
    }

    ~Browser() {
        if (m_pid <= 0) {
            return;
        }
        close(m_in);  // the driver closes the browser and ends
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        close(m_out);
        g_spawn_close_pid(m_pid);
    }

    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    const std::string& spawnError() const { return m_spawnError; }

    // The answer to one request, or {"ok": false, "error": ...} when none came in time.
    json request(const json& message, std::chrono::milliseconds timeout = 20s) {
        const std::string line = message.dump() + "\n";
        if (write(m_in, line.data(), line.size()) != ssize_t(line.size())) {
            return {{"ok", false}, {"error", "the driver is gone"}};
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string answer = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return json::parse(answer, nullptr, false);
            }
            TestSupport::runPendingMainLoopEvents();
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char chunk[65536];
                const ssize_t n = read(m_out, chunk, sizeof chunk);
                if (n > 0) {
                    m_buffer.append(chunk, size_t(n));
                } else if (n == 0) {
                    return {{"ok", false}, {"error", "the driver ended"}};
                }
            }
        }
        return {{"ok", false}, {"error", "no answer in time to " + message.dump().substr(0, 200)}};
    }

    // Waits in the page for a JavaScript expression to hold; the answer's error tells why not.
    json waitFor(const std::string& expression, std::chrono::milliseconds timeout = 15s) {
        return request({{"op", "waitFor"}, {"expr", expression}, {"timeout", timeout.count()}}, timeout + 5s);
    }
    json eval(const std::string& expression) { return request({{"op", "eval"}, {"expr", expression}}); }

private:
    GPid m_pid = 0;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
    std::string m_spawnError;
};

// The memory display's frame. It is found through the driver's flush callback, so it is taken
// before the tap chains itself in front of that; it stays where it is while the display lives.
struct Frame {
    const uint8_t* pixels;
    uint32_t stride;
    int32_t width, height;
};

Frame frameOf(lv_display_t* display) {
    Frame f{nullptr, 0, lv_display_get_horizontal_resolution(display),
            lv_display_get_vertical_resolution(display)};
    f.pixels = LvTest::framebuffer(display, &f.stride);
    return f;
}

// Starts the browser; true when it runs. When Chromium itself cannot start, `why` says so and the
// caller skips; any other failure of the driver is a test failure.
bool startChromium(Browser& browser, std::string& why) {
    EXPECT_EQ(browser.spawnError(), "");
    const json launched = browser.request({{"op", "launch"}, {"executable", kChromium}}, 60s);
    if (launched.value("ok", false)) {
        return true;
    }
    EXPECT_TRUE(launched.value("error", "").starts_with("launch:")) << launched.dump();
    why = "chromium cannot start: " + launched.dump();
    return false;
}

// FNV-1a over the red, green and blue bytes of every pixel, row by row, as the page computes it.
uint32_t frameHash(const Frame& frame) {
    uint32_t hash = 2166136261u;
    for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* px = frame.pixels + size_t(y) * frame.stride;
        for (int32_t x = 0; x < frame.width; ++x, px += 4) {
            for (int c : {2, 1, 0}) {  // B, G, R in memory
                hash = (hash ^ px[c]) * 16777619u;
            }
        }
    }
    return hash;
}

constexpr const char* kPageHash = R"(window.canvasHash = () => {
  const c = document.getElementById("screen");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let h = 2166136261;
  for (let i = 0; i < d.length; i += 4) {
    h = Math.imul(h ^ d[i], 16777619);
    h = Math.imul(h ^ d[i + 1], 16777619);
    h = Math.imul(h ^ d[i + 2], 16777619);
  }
  return h >>> 0;
})";

lv_obj_t* box(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(rgb), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_style_radius(o, 12, 0);
    return o;
}

#define ASSERT_OK(answer)                                                  \
    do {                                                                   \
        const json a_ = (answer);                                          \
        ASSERT_TRUE(a_.is_object() && a_.value("ok", false)) << a_.dump(); \
    } while (false)

TEST(ViewerInChromium, ShowsTheScreenAndTheLedsAndComesBackAfterTheServerRestarts) {
    const std::filesystem::path modules =
        std::filesystem::path(VIEWER_BROWSER_DIR) / "node_modules/playwright-core";
    ASSERT_TRUE(std::filesystem::exists(modules))
        << "playwright-core is missing: run scripts/install-deps.sh";

    TestSupport::LogCapture log;
    TestSupport::TestDependencies dependencies;
    lv_display_t* display = LvTest::createDisplay(1280, 800);
    lv_obj_t* screen = lv_display_get_screen_active(display);
    lv_obj_set_style_bg_color(screen, lv_color_hex(0x101418), 0);
    lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
    box(screen, 40, 40, 400, 240, 0x2F8F5B);
    lv_refr_now(display);
    const Frame frame = frameOf(display);
    ASSERT_NE(frame.pixels, nullptr);

    auto service = std::make_unique<Viewer::Service>(0, VIEWER_WEB_DIR, dependencies);
    const std::uint16_t port = service->port();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return service->isDisplayAttached(); }, 10s));

    Browser browser;
    std::string why;
    if (!startChromium(browser, why)) {
        service.reset();
        lv_display_delete(display);
        CANNOT_RUN_HERE() << why;
    }
    ASSERT_OK(browser.request({{"op", "open"}, {"url", "http://127.0.0.1:" + std::to_string(port) + "/"}}));
    ASSERT_OK(browser.eval(kPageHash));

    // The hello sizes the canvas; the whole screen follows.
    ASSERT_OK(browser.waitFor(R"(document.getElementById("screen").width === 1280 &&
                                 document.getElementById("screen").height === 800 &&
                                 document.getElementById("status").dataset.state === "open")"));
    ASSERT_OK(browser.waitFor("canvasHash() === " + std::to_string(frameHash(frame))));

    // A change of the screen reaches the page as its changed rectangle.
    box(screen, 700, 300, 300, 200, 0xE0A030);
    lv_refr_now(display);
    const json changed = browser.waitFor("canvasHash() === " + std::to_string(frameHash(frame)));
    EXPECT_TRUE(changed.value("ok", false))
        << changed.dump() << " page " << browser.eval("canvasHash()").dump();

    service->ledState().push(5, Color{.green = 16, .red = 255, .blue = 0});
    const std::string pad = R"(getComputedStyle(document.querySelector('[data-led="5"]')).backgroundColor)";
    const json lit = browser.waitFor(pad + " === 'rgb(255, 16, 0)'");
    EXPECT_TRUE(lit.value("ok", false)) << lit.dump() << " pad " << browser.eval(pad).dump();
    EXPECT_EQ(browser.eval(R"(getComputedStyle(document.querySelector('[data-led="6"]')).backgroundColor)"),
              (json{{"ok", true}, {"value", "rgb(0, 0, 0)"}}));

    const auto screenshot = std::filesystem::current_path() / "viewer-page.png";
    ASSERT_OK(browser.request({{"op", "screenshot"}, {"path", screenshot.string()}}));

    // The server goes away and comes back on the same port; meanwhile the screen changes.
    service.reset();
    box(screen, 100, 500, 200, 200, 0x3050E0);
    lv_refr_now(display);
    service = std::make_unique<Viewer::Service>(port, VIEWER_WEB_DIR, dependencies);
    const json back = browser.waitFor("canvasHash() === " + std::to_string(frameHash(frame)), 20s);
    EXPECT_TRUE(back.value("ok", false)) << back.dump() << " page " << browser.eval("canvasHash()").dump();
    EXPECT_EQ(browser.eval(R"(document.getElementById("status").dataset.state)").value("value", ""), "open");

    EXPECT_EQ(browser.request({{"op", "problems"}}), (json{{"ok", true}, {"value", json::array()}}))
        << "no console error and no exception in the page";
    ASSERT_OK(browser.request({{"op", "close"}}));

    service.reset();
    lv_display_delete(display);
}

// The real program started the README's way, `bash scripts/run.sh --viewer-port <port>`, on this
// build tree with its data folder in `dir`: the script's defaults (the virtual sound card, the
// screen file, the installed page) are the ones under test. Its output is thrown away.
class Program {
public:
    Program(const std::filesystem::path& dir, std::uint16_t port) {
        std::vector<std::string> words{"/bin/bash", TAVREL_PROJECT_DIR "/scripts/run.sh", "--viewer-port",
                                       std::to_string(port)};
        // On a machine with a framebuffer the script would draw there; the test looks at a file.
        if (std::filesystem::exists("/dev/fb0")) {
            std::ofstream(dir / "screen.fb").close();
            words.insert(words.end(),
                         {"--framebuffer=" + (dir / "screen.fb").string(), "--screen-resolution=1280x800"});
        }
        std::vector<gchar*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "TAVREL_DATA_DIR", dir.c_str(), TRUE);
        env = g_environ_setenv(env, "TAVREL_BUILD_DIR", TAVREL_BUILD_DIR, TRUE);
        env = g_environ_setenv(env, "TAVREL_INSTALL_PREFIX", (dir / "prefix").c_str(), TRUE);
        env = g_environ_unsetenv(env, "ALSA_CONFIG_PATH");
        env = g_environ_unsetenv(env, "ALSA_PLUGIN_DIR");
        GError* error = nullptr;
        const auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                       G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL);
        if (!g_spawn_async(nullptr, argv.data(), env, flags, nullptr, nullptr, &m_pid, &error)) {
            ADD_FAILURE() << (error ? error->message : "spawn failed");
            g_clear_error(&error);
            m_pid = 0;
        }
        g_strfreev(env);
    }
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            g_spawn_close_pid(m_pid);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // SIGTERM, then the exit status (-1 when it did not end within ten seconds).
    int stop() {
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000; ++i, usleep(10000)) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                g_spawn_close_pid(m_pid);
                m_pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

private:
    GPid m_pid = 0;
};

std::uint16_t freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The program's screen file: 1280 x 800 pixels of blue, green, red and an unused byte.
std::optional<uint32_t> screenFileHash(const std::filesystem::path& file) {
    std::vector<uint8_t> pixels(1280u * 800u * 4u);
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()))) {
        return std::nullopt;
    }
    return frameHash(Frame{pixels.data(), 1280u * 4u, 1280, 800});
}

// The page shows the screen file when the file holds still around one look at the canvas. The
// program's clock changes the screen every second, so a look that straddles a change tries again.
// Returns the hash both showed, or the last mismatch.
std::pair<bool, std::string> pageShowsScreenFile(Browser& browser, const std::filesystem::path& file,
                                                 std::optional<uint32_t> differentFrom, uint32_t& shown) {
    std::string last = "no look";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto before = screenFileHash(file);
        const json canvas = browser.eval("canvasHash()");
        const auto after = screenFileHash(file);
        if (before && before == after && canvas.value("ok", false) && canvas["value"] == *before &&
            before != differentFrom) {
            shown = *before;
            return {true, ""};
        }
        last = "file " + (before ? std::to_string(*before) : "unreadable") + " page " + canvas.dump();
        usleep(20000);
    }
    return {false, last};
}

bool accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

TEST(ViewerInChromium, TheProgramServesThePageAndItsBoardWhileItRuns) {
    TestSupport::TempDir dir;
    const std::uint16_t port = freePort();
    Program program(dir.path(), port);
    bool listening = false;
    for (int i = 0; i < 200 && !(listening = accepts(port)); ++i) {
        usleep(50000);
    }
    ASSERT_TRUE(listening) << "the program never listened on its viewer port";

    Browser browser;
    std::string why;
    if (!startChromium(browser, why)) {
        CANNOT_RUN_HERE() << why;
    }
    ASSERT_OK(browser.request({{"op", "open"}, {"url", "http://127.0.0.1:" + std::to_string(port) + "/"}}));
    ASSERT_OK(browser.eval(kPageHash));
    ASSERT_OK(browser.waitFor(R"(document.getElementById("screen").width === 1280 &&
                                 document.getElementById("screen").height === 800)"));
    // The page shows the screen file, and again after the screen changed.
    uint32_t first = 0;
    uint32_t second = 0;
    const auto [shown, why1] = pageShowsScreenFile(browser, dir.path() / "screen.fb", std::nullopt, first);
    EXPECT_TRUE(shown) << why1;
    const auto [changed, why2] = pageShowsScreenFile(browser, dir.path() / "screen.fb", first, second);
    EXPECT_TRUE(changed) << why2;
    // Every pad coloured by the program's LED list: the navigation buttons are always lit.
    const json board = browser.waitFor(R"js(document.getElementById("status").dataset.state === "open" &&
        [...document.querySelectorAll(".led")].length === 108 &&
        [...document.querySelectorAll('.led[data-led="64"], .led[data-led="71"]')].every(
            (d) => d.style.backgroundColor !== "" && d.style.backgroundColor !== "rgb(0, 0, 0)"))js");
    EXPECT_TRUE(board.value("ok", false)) << board.dump();
    EXPECT_EQ(browser.request({{"op", "problems"}}), (json{{"ok", true}, {"value", json::array()}}));
    EXPECT_EQ(program.stop(), 0);
    const json closed = browser.waitFor(R"(document.getElementById("status").dataset.state === "closed")");
    EXPECT_TRUE(closed.value("ok", false)) << "the page sees the program go: " << closed.dump();
    ASSERT_OK(browser.request({{"op", "close"}}));
}

}  // namespace
