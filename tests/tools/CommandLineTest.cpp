/*
 * Feeds argument lists to the command-line parser in memory and checks the status, the printed
 * text and the option map. The first three tests go through parse(), which puts a program name in
 * front and captures the output. A status with a value marks a run that ends there; an empty one
 * means the options can be read. The last test changes HOME for the whole process and so has to
 * put it back.
 */
#include "tools/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

namespace po = boost::program_options;

struct Parsed {
    std::optional<int> status;
    std::string out;
    po::variables_map options;
};

Parsed parse(std::vector<std::string> args) {
    // Goes in before any pointer is taken: a later insert would move the strings and leave argv
    // dangling.
    args.insert(args.begin(), "tavrel");
    std::vector<const char*> argv;
    for (auto& a : args) {
        argv.push_back(a.c_str());
    }
    Parsed result;
    std::ostringstream out;
    result.status = Tools::parseCommandLine(static_cast<int>(argv.size()), argv.data(), result.options, out);
    result.out = out.str();
    return result;
}

TEST(CommandLine, HelpListsEveryOptionAndEndsWithStatusOne) {
    auto parsed = parse({"--help"});
    ASSERT_EQ(parsed.status, 1);
    EXPECT_EQ(parsed.out.rfind("Allowed options:\n", 0), 0u);
    for (const char* text :
         {"produce help message", "capture/playback device", "device for alsa controls, e.g. 'hw:Tavrel'",
          "num alsa periods", "num alsa frames per periods", "alsa midi device for the tavrel hardware UI",
          "framebuffer to draw on", "layout size, e.g. 1280x720;", "alsa midi device for receiving midi",
          "where to load/store state", "where to find/store audio, mount external devices",
          "directory watched for svg overlays shown in the ui", "where to store/load beat library",
          "where to store/load various settings (midi sync etc)", "serve the 3d web viewer and the device",
          "where the 3d web viewer's html and assets live"}) {
        EXPECT_NE(parsed.out.find(text), std::string::npos) << text;
    }
}

TEST(CommandLine, ParseErrorsPrintTheLibraryReasonAndEndWithStatusOne) {
    // 70000 is above 65535, the 16-bit maximum, and 12ab has characters left after the number.
    // --init fails both when given twice and when given without a value, whereas --alsa may be
    // repeated.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--viewer-port", "70000"},
        {"--viewer-port", "-1"},
        {"--viewer-port", "12ab"},
        {"--num-periods", "x"},
        {"--init", "a", "--init", "b"},
        {"--init"},
    };
    for (const auto& args : cases) {
        auto parsed = parse(args);
        EXPECT_EQ(parsed.status, 1) << args[0];
        EXPECT_EQ(parsed.out.rfind("error parsing options: ", 0), 0u) << parsed.out;
        // Some reason text must stand between the prefix and the newline.
        EXPECT_GT(parsed.out.size(), std::string("error parsing options: \n").size());
    }
}

TEST(CommandLine, ValuesAreReadWithTheirTypesAndReadersDefaults) {
    auto parsed = parse({"--alsa", "hw:1", "--alsa", "hw:2", "--viewer-port", "65535", "--num-periods", "4",
                         "--init", "/tmp/s.json"});
    ASSERT_FALSE(parsed.status);
    auto& o = parsed.options;
    EXPECT_EQ(Tools::get_or(o, "alsa", std::vector<std::string>{}),
              (std::vector<std::string>{"hw:1", "hw:2"}));
    EXPECT_EQ(o["viewer-port"].as<std::uint16_t>(), 65535);
    EXPECT_EQ(Tools::get_or(o, "num-periods", 3), 4);
    // Absent from the arguments, so the fallback comes back; num-periods was given, so its 4 wins
    // over 3.
    EXPECT_EQ(Tools::get_or(o, "frames-per-period", 192), 192);
    EXPECT_EQ(Tools::get_or(o, "alsa-controls", std::string("default")), "default");
    EXPECT_EQ(Tools::get_or(o, "init", std::string()), "/tmp/s.json");
    // The fallback's type selects the type read: asking for an int where a string is stored throws
    // rather than returning 0.
    EXPECT_THROW(Tools::get_or(o, "init", 0), boost::bad_any_cast);
}

TEST(CommandLine, DefaultFoldersAreFormattedWithHome) {
    const char* saved = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv.
    std::string savedHome = saved ? saved : "";
    setenv("HOME", "/home/tavrel", 1);
    // The folder is "/" + HOME + "/Music/", so a HOME with its own leading slash gives two.
    EXPECT_EQ(Tools::defaultRootDir(), "//home/tavrel/Music/");
    EXPECT_EQ(Tools::defaultDebugDir(), "//home/tavrel/Debug/");
    EXPECT_EQ(Tools::defaultBeatLibraryPath(), "//home/tavrel/.tavrel-beat-library.json");
    EXPECT_EQ(Tools::defaultSettingsDir(), "//home/tavrel/.tavrel-settings/");
    unsetenv("HOME");
    // Without HOME the password database's home folder stands in.
    EXPECT_FALSE(Tools::homeDirectory().empty());
    EXPECT_EQ(Tools::defaultRootDir(), "/" + Tools::homeDirectory() + "/Music/");
    if (saved) {
        setenv("HOME", savedHome.c_str(), 1);
    }
}

}  // namespace
