// The web page in headless Chromium against the live routes: the unit list fills, the temperature
// chart draws the fixture's points and the journal view shows its lines. The screenshot stays
// beside the test executable as "debug-log-page.png".
#include "Fixtures.h"

#include "debug-log/Journal.h"
#include "support/CannotRunHere.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace DebugLog;
using namespace DebugLogTest;
using ::testing::HasSubstr;

namespace {
// The value of the first attribute of that name at or after `from`.
std::string attribute(const std::string& dom, std::size_t from, const std::string& name) {
    // The leading space stops a match inside a longer name. The search is not bound to one
    // element, so an attribute missing there may be found in a later one.
    const auto at = dom.find(" " + name + "=\"", from);
    if (at == std::string::npos)
        return {};
    // The 3 counts the space, the equals sign and the opening quote around the name.
    const auto start = at + name.size() + 3;
    return dom.substr(start, dom.find('"', start) - start);
}
}  // namespace

// The shell drops Chromium's error output, timeout ends a hung run after 60 seconds, and the
// virtual time budget gives the page's scripts 3000 ms before the DOM is dumped.
TEST(DebugLogWebPage, ShowsUnitsChartsAndLogInChromium) {
    if (::access("/usr/bin/chromium", X_OK) != 0)
        CANNOT_RUN_HERE() << "chromium is not installed";

    // Declared before the server, so PATH is changed before the serving thread starts and restored
    // only after it has been joined.
    FakeJournal journal;
    journal.setUnits("sshd.service\ntavrel-app.service\ntavrel-metrics.service\n");
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string json;
    for (int i = 0; i < 600; ++i) {
        // Entries lie 6 seconds apart, from an hour ago (i = 0) to 6 seconds ago (i = 599). The
        // factor turns seconds into the journal's microseconds.
        const auto t = (now - 3600 + i * 6) * 1000000LL;
        // The two sensors alternate, so each gets 300 points, with values from 40.0 to 44.9.
        json += jsonEntry(t, "hw-ui temperature: sensor= " + std::to_string(i % 2) +
                                 "  celsius= " + std::to_string(40 + (i % 50) * 0.1) + " ");
    }
    journal.setJson(json);
    journal.setText(
        "2026-01-01T00:00:00+0000 device tavrel[1]: fixture line one\n"
        "2026-01-01T00:00:01+0000 device tavrel[1]: 00:00:01.000 Error:  fixture line two\n");

    LiveServer server(DEBUG_LOG_WEB_DIR);
    TestSupport::TempDir profile;
    const auto screenshot = std::filesystem::current_path() / "debug-log-page.png";
    // A picture left by an earlier run would satisfy the existence check below.
    std::filesystem::remove(screenshot);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    // Without the networking flags Chromium keeps dialling out of this closed network.
    const auto dom = runCommand({"sh",
                                 "-c",
                                 "exec \"$@\" 2>/dev/null",
                                 "sh",
                                 "timeout",
                                 "60",
                                 "/usr/bin/chromium",
                                 "--headless",
                                 "--no-sandbox",
                                 "--disable-gpu",
                                 "--disable-quic",
                                 "--no-first-run",
                                 "--disable-background-networking",
                                 "--disable-component-update",
                                 "--disable-sync",
                                 "--user-data-dir=" + profile.path().string(),
                                 "--window-size=1400,1400",
                                 "--virtual-time-budget=3000",
                                 "--dump-dom",
                                 "--screenshot=" + screenshot.string(),
                                 url});

    EXPECT_THAT(dom, HasSubstr("<option value=\"tavrel-app.service\""));
    EXPECT_THAT(dom, HasSubstr("<option value=\"sshd.service\""));
    // One for each of the three units set above.
    EXPECT_THAT(dom, HasSubstr("data-count=\"3\""));
    const auto chart = dom.find("data-title=\"STM Temperature\"");
    // Stops here and prints the page, since the attribute lookups need a valid start position.
    ASSERT_NE(chart, std::string::npos) << dom;
    // Both sensors count together: 2 times 300. The drawn count must match, so no point is dropped
    // on the way to the chart.
    EXPECT_EQ(attribute(dom, chart, "data-points"), "600");
    EXPECT_EQ(attribute(dom, chart, "data-drawn-points"), "600");
    EXPECT_THAT(dom, HasSubstr("fixture line one"));
    // The line with "Error:" must be wrapped whole in the error class.
    EXPECT_THAT(dom, HasSubstr("<span class=\"error\">2026-01-01T00:00:01+0000 device tavrel[1]: "
                               "00:00:01.000 Error:  fixture line two</span>"));
    EXPECT_TRUE(std::filesystem::exists(screenshot));
    // A file that merely exists could be empty, so a minimum size is required too.
    EXPECT_GT(std::filesystem::file_size(screenshot), 10000u);
}
