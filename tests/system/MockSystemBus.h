#pragma once

#include "support/TempDir.h"

#include <gio/gio.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

struct GVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// A private D-Bus daemon that the code under test takes as its system bus (DBUS_SYSTEM_BUS_ADDRESS),
// with one python-dbusmock template serving `busName` on it. Every wait is bounded: when the daemon
// or the mock cannot start, failure() says why instead of the test hanging.
class MockSystemBus {
public:
    MockSystemBus(const std::string& templateName, const std::string& busName,
                  const std::string& daemonProgram = "dbus-daemon");
    ~MockSystemBus();
    MockSystemBus(const MockSystemBus&) = delete;
    MockSystemBus& operator=(const MockSystemBus&) = delete;

    // Empty once the daemon and the mock run.
    const std::string& failure() const { return m_failure; }

    // A synchronous call from the test's own connection; null (and a test failure) on error.
    VariantPtr call(const std::string& path, const std::string& interface, const std::string& method,
                    GVariant* parameters);
    // The method names the mock object at `path` was called with, in order.
    std::vector<std::string> calledMethods(const std::string& path);

private:
    void start(const std::string& templateName, const std::string& busName, const std::string& daemonProgram);
    std::string logOf(const char* name) const;

    TempDir m_dir;
    std::string m_busName;
    std::string m_address;
    pid_t m_daemon = -1;
    pid_t m_mock = -1;
    GDBusConnection* m_control = nullptr;
    GDBusConnection* m_systemBus = nullptr;
    std::string m_failure;
};

}  // namespace TestSupport
