#include "tools/MediaEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
