/*
 * Starts a private D-Bus daemon on a socket in a temporary directory and runs python-dbusmock on
 * it in place of a real system service. The start goes strictly in order: daemon, control
 * connection, environment variable, shared system bus connection, mock, and finally the wait until
 * the mock owns its name. A step that fails leaves its reason in m_failure and ends the start, so
 * users must check for that first. Tests talk to the mock through the control connection, apart
 * from the shared one that the code under test uses, and the destructor takes everything down
 * again.
 */
#include "MockSystemBus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Children get the environment as it is when they are spawned, so the mock sees the bus address
// that start() has set by then.
extern char** environ;

namespace TestSupport {

namespace {
using Clock = std::chrono::steady_clock;
// Generous: python starts slowly on a loaded two-core machine.
constexpr auto c_startDeadline = std::chrono::seconds(30);

// Starts `argv` with standard input from /dev/null (our own may be closed) and both outputs in `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, std::string& failure) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added, so descriptor 1 is already the log when 2 is made a copy
    // of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument array must end with a null pointer; its other entries borrow the strings of
    // argv, which outlive the call.
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value and not in errno, hence the strerror(rc) below.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        failure = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// Does not block. A true result has also reaped the child, so the caller must forget the pid,
// which may be reused from then on.
bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Asks with SIGTERM, allows five seconds, then kills and waits. The check for pids of 0 and below
// matters because kill() would take such a value as a group of processes, or with -1 as every
// process it may signal.
void stop(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}
}  // namespace

MockSystemBus::MockSystemBus(const std::string& templateName, const std::string& busName,
                             const std::string& daemonProgram) {
    start(templateName, busName, daemonProgram);
}

void MockSystemBus::start(const std::string& templateName, const std::string& busName,
                          const std::string& daemonProgram) {
    m_busName = busName;
    m_address = "unix:path=" + (m_dir / "bus").string();
    m_daemon = spawn({daemonProgram, "--session", "--nofork", "--nopidfile", "--address=" + m_address},
                     (m_dir / "daemon.log").string(), m_failure);
    if (m_daemon < 0)
        return;
    // One deadline covers both the daemon and the mock, so a slow daemon leaves less time for
    // python.
    const auto deadline = Clock::now() + c_startDeadline;
    while (!m_control) {
        // Looked at before each attempt, so a daemon that has died is reported at once with its
        // log and not as a timeout.
        if (exited(m_daemon)) {
            m_daemon = -1;
            m_failure = "the bus daemon ended at once: " + logOf("daemon.log");
            return;
        }
        if (Clock::now() > deadline) {
            m_failure = "the bus daemon did not answer in time: " + logOf("daemon.log");
            return;
        }
        // Errors are ignored because the socket may not exist yet; the loop simply tries again
        // after 20 ms.
        m_control = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_control)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Has to come before the shared connection is opened and before the mock is spawned, since
    // both find the bus through this variable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
    // The process-wide system bus connection that the code under test shares: taken here so that
    // it is this bus, and so that the daemon's end at teardown does not end the test process.
    m_systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    // GLib may hand out a connection from an earlier bus that something still holds. That one
    // would be closed, which is how it is noticed.
    if (!m_systemBus || g_dbus_connection_is_closed(m_systemBus)) {
        m_failure = "the system bus connection is not the private bus";
        return;
    }
    g_dbus_connection_set_exit_on_close(m_systemBus, FALSE);

    // The Debian python that has dbusmock, not whichever python3 comes first on PATH.
    m_mock = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", templateName},
                   (m_dir / "mock.log").string(), m_failure);
    if (m_mock < 0)
        return;
    for (;;) {
        if (exited(m_mock)) {
            m_mock = -1;
            m_failure = "python-dbusmock ended at once: " + logOf("mock.log");
            return;
        }
        if (Clock::now() > deadline) {
            m_failure = "python-dbusmock did not take " + busName + " in time: " + logOf("mock.log");
            return;
        }
        // A running mock process is not enough: its name appears on the bus only later, and calls
        // to it would fail until then.
        GVariant* reply = g_dbus_connection_call_sync(
            m_control, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The variable goes first, then the shared connection, and the daemon last, after both connections
// are closed and the mock has stopped.
MockSystemBus::~MockSystemBus() {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (m_systemBus) {
        g_dbus_connection_close_sync(m_systemBus, nullptr, nullptr);
        // GLib hands out the same system bus connection for as long as anything holds it, closed
        // or not; the clients of the code under test let go of theirs only in callbacks still
        // waiting in the main loop (replies, the closed signal, their own deferred disposal). Run
        // those until the connection is gone, so the next bus of this process is the one used.
        GWeakRef connection;
        // Set up while our own reference still holds the object, because the unref below may be
        // the last one.
        g_weak_ref_init(&connection, m_systemBus);
        g_object_unref(m_systemBus);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            GObject* alive = static_cast<GObject*>(g_weak_ref_get(&connection));
            if (!alive)
                break;
            // The lookup returned a strong reference; keeping it would hold the connection alive
            // and the loop would run into its deadline.
            g_object_unref(alive);
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the system bus connection is still held after the test";
                break;
            }
            // Does not block when nothing is waiting, so the deadline is still checked on every
            // round.
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        g_weak_ref_clear(&connection);
    }
    if (m_control) {
        g_dbus_connection_close_sync(m_control, nullptr, nullptr);
        g_object_unref(m_control);
    }
    stop(m_mock);
    stop(m_daemon);
}

// A log that was never created gives an empty string, so the failure message then simply ends
// after its colon.
std::string MockSystemBus::logOf(const char* name) const {
    std::ifstream in(m_dir / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Needs a start without failure, as it uses the control connection. It blocks for up to ten
// seconds without turning the main loop, so callbacks waiting there do not run meanwhile. An error
// fails the current test and gives null; floating parameters are consumed by the call.
VariantPtr MockSystemBus::call(const std::string& path, const std::string& interface,
                               const std::string& method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_control, m_busName.c_str(), path.c_str(),
                                                  interface.c_str(), method.c_str(), parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        ADD_FAILURE() << method << " on " << path << ": " << (error ? error->message : "no reply");
        if (error)
            g_error_free(error);
        return nullptr;
    }
    return VariantPtr(reply);
}

// Returns the names in the order the mock lists them. An empty result means no calls or a failed
// query, but the latter has already failed the test in call().
std::vector<std::string> MockSystemBus::calledMethods(const std::string& path) {
    std::vector<std::string> names;
    const auto reply = call(path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    if (!reply)
        return names;
    GVariantIter* calls = nullptr;
    g_variant_get(reply.get(), "(a(tsav))", &calls);
    guint64 time = 0;
    const char* name = nullptr;
    GVariantIter* args = nullptr;
    // The loop function frees the argument iterator on each round, so leaving the loop early would
    // leak it. The name is only borrowed and is therefore copied.
    while (g_variant_iter_loop(calls, "(t&sav)", &time, &name, &args))
        names.emplace_back(name);
    g_variant_iter_free(calls);
    return names;
}

}  // namespace TestSupport
