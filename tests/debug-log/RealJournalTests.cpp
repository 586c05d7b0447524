// The routes against the real journalctl reading a journal file that systemd-journal-remote builds
// from export text; a `journalctl` wrapper first on PATH points the real program at that file.
#include "Fixtures.h"

#include "debug-log/Journal.h"
#include "debug-log/Measurements.h"
#include "support/CannotRunHere.h"
#include "support/JournalRemote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace DebugLog;
using namespace DebugLogTest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {
constexpr std::int64_t T = 1700000000;
const std::string C =
    "\xC2\xB0"
    "C";

// One entry in the journal export format, where the empty line ends the entry. The quarter second
// added to each time shows up as 250 ms in the samples, so a time cut to whole seconds would be
// noticed.
std::string exportEntry(std::int64_t seconds, const std::string& unit, const std::string& message) {
    static int counter = 0;
    // Entries share one boot ID, so their monotonic times must grow with each entry written.
    ++counter;
    return "__REALTIME_TIMESTAMP=" + std::to_string(seconds * 1000000 + 250000) + "\n" +
           "__MONOTONIC_TIMESTAMP=" + std::to_string(counter * 1000) + "\n" +
           "_BOOT_ID=0123456789abcdef0123456789abcdef\n_HOSTNAME=device\n_SYSTEMD_UNIT=" + unit + "\n" +
           "MESSAGE=" + message + "\n\n";
}
}  // namespace

class DebugLogRealJournal : public ::testing::Test {
protected:
    void SetUp() override {
        const auto remote = TestSupport::journalRemotePath();
        if (remote.empty() || ::access("/usr/bin/journalctl", X_OK) != 0)
            CANNOT_RUN_HERE() << "systemd-journal-remote or journalctl is not installed";
        // The sshd entry carries a message that would parse as a measurement, so only the unit
        // filter can keep it out. The last entry, at T + 5000, does the same for the time range.
        const std::string text =
            exportEntry(T + 10, "tavrel-app.service",
                        "12:00:00.000 Info:  hw-ui temperature: sensor=  5   celsius=  41.5 ") +
            exportEntry(T + 20, "tavrel-app.service",
                        "12:00:10.000 Info:  hw-ui power: rail=  1   busVoltage=  5.1   current=  0.8 ") +
            exportEntry(T + 30, "tavrel-metrics.service",
                        "tavrel-metrics cpu=12.5 temp=48.2 memUsed=1200 memTotal=3800") +
            exportEntry(T + 40, "tavrel-app.service",
                        "12:00:30.000 Info:  fan-control temp_c 47.123 speed_pct 30 ") +
            exportEntry(T + 50, "sshd.service", "hw-ui temperature: sensor= 0 celsius= 99") +
            exportEntry(T + 5000, "tavrel-app.service",
                        "13:00:00.000 Info:  hw-ui temperature: sensor=  1   celsius=  60 ");
        writeFile(m_dir / "entries.export", text);
        const auto file = (m_dir / "test.journal").string();
        runCommand({remote, "--output=" + file, (m_dir / "entries.export").string()});
        // Stops here if no journal file was built, rather than letting the tests fail on empty
        // answers.
        ASSERT_TRUE(std::filesystem::exists(file));
        std::filesystem::create_directories(m_dir / "bin");
        // The real program is called by its full path, since a lookup on PATH would find this
        // wrapper again. "$@" hands on each argument unchanged, spaces included.
        writeExecutable(m_dir / "bin" / "journalctl",
                        "#!/bin/sh\nexec /usr/bin/journalctl --file='" + file + "' \"$@\"\n");
        m_path.emplace(m_dir / "bin");
        m_server.emplace();
    }

    // Destroyed in reverse order: the server stops first, then the PATH prefix goes, and the
    // directory that both rely on goes last.
    TestSupport::TempDir m_dir;
    std::optional<PathPrefix> m_path;
    std::optional<LiveServer> m_server;
};

TEST_F(DebugLogRealJournal, MeasurementsComeFromBothUnitsWithinTheRange) {
    // The quarter second of each entry, in milliseconds: the entry at T + 10 is expected at t +
    // 10000.
    const std::int64_t t = T * 1000 + 250;
    // The power is written as a product so that it is the same double as the one computed from the
    // message; 4.08 might differ in its last bit.
    EXPECT_EQ(loadSamples(T * 1000, (T + 100) * 1000), (std::vector<Sample>{
                                                           {t + 10000, "STM Temperature", "CM5", 41.5, C},
                                                           {t + 20000, "Power", "SYS_5V", 5.1 * 0.8, "W"},
                                                           {t + 20000, "Rail Voltage", "SYS_5V", 5.1, "V"},
                                                           {t + 20000, "Rail Current", "SYS_5V", 0.8, "A"},
                                                           {t + 30000, "Raspi CPU", "cpu", 12.5, "%"},
                                                           {t + 30000, "Raspi Temperature", "soc", 48.2, C},
                                                           {t + 30000, "Raspi Memory", "used", 1200, "MB"},
                                                           {t + 30000, "Raspi Memory", "total", 3800, "MB"},
                                                           {t + 40000, "Fan Control", "fan speed", 30, "%"},
                                                       }));

    auto client = m_server->client();
    // The routes take seconds, while loadSamples takes milliseconds.
    auto res = client.Get("/api/measurements?from=" + std::to_string(T) + "&to=" + std::to_string(T + 100));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto doc = nlohmann::json::parse(res->body);
    std::vector<std::string> titles;
    for (const auto& chart : doc["charts"])
        titles.push_back(chart["title"]);
    // Charts have an order of their own, not that of the entries: the fan entry is later than the
    // memory values, yet its chart comes before theirs.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"STM Temperature", "Power", "Rail Voltage", "Rail Current",
                                        "Raspi CPU", "Raspi Temperature", "Fan Control", "Raspi Memory"}));
    EXPECT_EQ(doc["charts"][0]["lines"][0]["points"].dump(), "[[1700000010250,41.5]]");

    res = client.Get("/api/measurements.csv?from=" + std::to_string(T) + "&to=" + std::to_string(T + 60));
    ASSERT_TRUE(res);
    auto csv = lines(res->body);
    // A header, then a row every 5 seconds with both ends included: 60 / 5 + 1 = 13.
    ASSERT_EQ(csv.size(), 1u + 13u);
    // The carriage return stays because the text is split at line feeds only. Total comes before
    // used here, the reverse of their order among the samples.
    EXPECT_EQ(csv[0], "epoch_ms,iso_utc,STM Temperature CM5 [" + C +
                          "],Power SYS_5V [W],Rail Voltage SYS_5V [V],"
                          "Rail Current SYS_5V [A],Raspi CPU cpu [%],Raspi Temperature soc [" +
                          C +
                          "],"
                          "Fan Control fan speed [%],Raspi Memory total [MB],Raspi Memory used [MB]\r");
    // The row at T + 60 repeats the latest value of each column, though the newest sample is from
    // T + 40. The power prints as 4.08, from 5.1 * 0.8.
    EXPECT_EQ(csv[13], "1700000060000,2023-11-14T22:14:20.000Z,41.5,4.08,5.1,0.8,12.5,48.2,30,3800,1200\r");
}

TEST_F(DebugLogRealJournal, UnitsAndLogText) {
    auto client = m_server->client();
    auto res = client.Get("/api/units");
    ASSERT_TRUE(res);
    // Each unit is listed once, although tavrel-app.service has four entries.
    EXPECT_EQ(res->body, R"(["sshd.service","tavrel-app.service","tavrel-metrics.service"])");

    res = client.Get("/api/log?unit=tavrel-app.service&from=" + std::to_string(T) +
                     "&to=" + std::to_string(T + 100));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto text = lines(res->body);
    // Of that unit's four entries, the one at T + 5000 lies past the end of the range.
    ASSERT_EQ(text.size(), 3u) << res->body;
    EXPECT_THAT(text[0], HasSubstr("hw-ui temperature: sensor=  5"));
    EXPECT_THAT(text[2], HasSubstr("fan-control temp_c 47.123 speed_pct 30"));
    EXPECT_THAT(res->body, Not(HasSubstr("celsius= 99")));

    res = client.Get("/api/log.txt");
    ASSERT_TRUE(res);
    // Without a unit or times nothing is filtered: all six entries come back, the sshd one and the
    // late one among them.
    EXPECT_EQ(lines(res->body).size(), 6u) << res->body;
    EXPECT_THAT(res->body, HasSubstr("celsius= 99"));
    EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"tavrel-log.txt\"");
}
