#include "tools/MediaEnvironment.h"

#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// What ORC_CODE becomes. ORC compiles into a mapped file unless "emulate" is among its flags:
// "backup" runs a program's own C code, and only where it has one.
TEST(MediaEnvironment, OrcGetsBackupAndEmulateUnlessItAlreadyCompilesNothing) {
    struct Case {
        const char* given;  // nullptr: unset
        const char* flags;
    };
    const Case cases[] = {
        {nullptr, "backup,emulate"},
        {"", "backup,emulate"},
        {"backup", "backup,emulate"},  // a program without C code of its own would still compile
        {"debug", "debug,backup,emulate"},
        {"debug,backup", "debug,backup,emulate"},
        {"emulate", "emulate"},  // the user's choice compiles nothing: kept
        {"backup,emulate", "backup,emulate"},
        {"emulate,debug", "emulate,debug"},
        {"emulated", "emulated,backup,emulate"},  // ORC compares each flag whole
        {"xbackup", "xbackup,backup,emulate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "unset");
        EXPECT_EQ(Tools::safeOrcFlags(c.given), c.flags);
    }
}

std::string registryName() {
    utsname name{};
    uname(&name);
    return std::string("registry.") + name.machine + ".bin";
}

TEST(MediaEnvironment, TheRegistryLivesInTheCacheFolderOrElseBelowHome) {
    struct Case {
        const char* cacheHome;
        const char* home;
        fs::path registry;
    };
    const Case cases[] = {
        {"/var/cache/me", "/home/me", fs::path("/var/cache/me/gstreamer-1.0") / registryName()},
        {"", "/home/me", fs::path("/home/me/.cache/gstreamer-1.0") / registryName()},
        {nullptr, "/home/me", fs::path("/home/me/.cache/gstreamer-1.0") / registryName()},
        {nullptr, nullptr, fs::path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        EXPECT_EQ(Tools::defaultMediaRegistry(c.cacheHome, c.home), c.registry);
    }
}

// The variables named, set or unset while the object lives; as they were afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            m_before[name] = before ? std::optional<std::string>(before) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_before) {
            set(name, value);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> m_before;
};

// HOME on `card` with the cache in its default place, `runtime` as the user's RAM folder, and no
// registry chosen by the user.
ScopedEnvironment homeOn(const TestSupport::SmallDisk& card, const TestSupport::TempDir& runtime) {
    return ScopedEnvironment({{"HOME", card.path().string()},
                              {"XDG_CACHE_HOME", std::nullopt},
                              {"XDG_RUNTIME_DIR", runtime.path().string()},
                              {"GST_REGISTRY", std::nullopt},
                              {"GST_REGISTRY_1_0", std::nullopt}});
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// HOME on a card with no room for a registry, as on the device once the recordings fill it, and a
// roomy one: only the full card sends the registry into RAM, started from the one that stood there.
// The user's own choice always stays.
TEST(MediaEnvironment, ARegistryThatAFullCardCannotTakeGoesIntoAPrivateRamFolder) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
        bool toRam;
    };
    const Case cases[] = {
        {.name = "no byte free", .freeBytes = 0, .toRam = true},
        {.name = "room for less than a registry", .freeBytes = 256 * 1024, .toRam = true},
        {.name = "roomy", .freeBytes = 12 << 20, .toRam = false},
    };
    TestSupport::onEachFilledDisk(16 << 20, cases, [](const TestSupport::SmallDisk& card, const Case& c) {
        const fs::path standing = Tools::defaultMediaRegistry(nullptr, card.path().c_str());
        EXPECT_EQ(Tools::whyNoRoomForMediaRegistry(standing).empty(), !c.toRam)
            << Tools::whyNoRoomForMediaRegistry(standing);
        TestSupport::TempDir runtime;
        const ScopedEnvironment environment = homeOn(card, runtime);
        TestSupport::LogCapture log;
        Tools::keepMediaRegistryWritable();
        const char* chosen = std::getenv("GST_REGISTRY");
        if (!c.toRam) {
            EXPECT_EQ(chosen, nullptr);
            EXPECT_EQ(log.out(), "");
            return;
        }
        const fs::path registry = runtime / "tavrel-media" / registryName();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen, registry.string());
        struct stat folder {};
        ASSERT_EQ(stat(registry.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u) << "nobody else reads or plants a registry there";
        EXPECT_NE(log.out().find("Warning:  GStreamer cannot store its registry at " + standing.string()),
                  std::string::npos)
            << log.out();
        EXPECT_NE(log.out().find("keeping it in " + registry.string() + " \n"), std::string::npos) << log.out();

        // A registry the user chose stays where it is.
        for (const char* name : {"GST_REGISTRY", "GST_REGISTRY_1_0"}) {
            SCOPED_TRACE(name);
            const std::string other = name == std::string("GST_REGISTRY") ? "GST_REGISTRY_1_0" : "GST_REGISTRY";
            ScopedEnvironment chosenByUser({{other, std::nullopt}, {name, "/somewhere/registry.bin"}});
            TestSupport::LogCapture quiet;
            Tools::keepMediaRegistryWritable();
            EXPECT_EQ(std::string(std::getenv(name)), "/somewhere/registry.bin");
            EXPECT_EQ(quiet.out(), "");
        }
    });
}

TEST(MediaEnvironment, TheRamRegistryStartsFromTheOneThatStoodOnTheFullCard) {
    TestSupport::SmallDisk card(16 << 20);
    SKIP_UNLESS_MOUNTED(card);
    const fs::path standing = Tools::defaultMediaRegistry(nullptr, card.path().c_str());
    fs::create_directories(standing.parent_path());
    { std::ofstream(standing) << "the plug-ins as scanned before"; }
    card.fill();
    TestSupport::TempDir runtime;
    const ScopedEnvironment environment = homeOn(card, runtime);
    TestSupport::LogCapture log;
    Tools::keepMediaRegistryWritable();
    const fs::path registry = runtime / "tavrel-media" / registryName();
    EXPECT_EQ(readFile(registry), "the plug-ins as scanned before");
    // What GStreamer brought up to date in RAM is not overwritten by the older one at the next start.
    { std::ofstream(registry) << "brought up to date"; }
    Tools::keepMediaRegistryWritable();
    EXPECT_EQ(readFile(registry), "brought up to date");
}

// Someone else's folder, or one that others may write, holds no registry that GStreamer would load.
TEST(MediaEnvironment, TheRamFolderIsOnlyEverOneOfTheUsersOwn) {
    TestSupport::TempDir dir;
    EXPECT_EQ(Tools::ramFolderForMediaRegistry(dir.path().c_str(), "/nowhere"), dir / "tavrel-media");
    EXPECT_EQ(Tools::ramFolderForMediaRegistry(nullptr, dir.path()),
              dir / ("tavrel-media-" + std::to_string(geteuid())));

    TestSupport::TempDir loose;
    fs::create_directory(loose / "tavrel-media");
    fs::permissions(loose / "tavrel-media", fs::perms(0755));
    EXPECT_EQ(Tools::ramFolderForMediaRegistry(loose.path().c_str(), "/nowhere"), fs::path());

    TestSupport::TempDir linked;
    fs::create_directory_symlink(dir / "tavrel-media", linked / "tavrel-media");
    EXPECT_EQ(Tools::ramFolderForMediaRegistry(linked.path().c_str(), "/nowhere"), fs::path());
    EXPECT_EQ(Tools::ramFolderForMediaRegistry("relative", "/nowhere"), fs::path());
}

}  // namespace
