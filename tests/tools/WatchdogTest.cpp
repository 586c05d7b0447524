#include "tools/Watchdog.h"

#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Stands in for the service manager: a datagram socket named by NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        ::close(m_fd);
    }
    bool bound() const { return m_bound; }

    // Datagrams received so far; any other message counts as a failure.
    int drainWatchdogPings() {
        int pings = 0;
        char buffer[256];
        for (;;) {
            ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (size < 0) {
                return pings;
            }
            EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(size)), "WATCHDOG=1");
            ++pings;
        }
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

TEST(WatchdogTest, PingsAboutOnceASecondOnlyWhileTheLoopRuns) {
    TestSupport::TempDir dir;
    NotifySocket socket((dir / "notify").string());
    ASSERT_TRUE(socket.bound());
    sigc::connection watchdog = Tools::startWatchdog();

    TestSupport::runMainLoopFor(2500ms);
    int whileRunning = socket.drainWatchdogPings();
    // Second timers are aligned to whole seconds, so 2.5 s hold two pings, give or take one.
    EXPECT_GE(whileRunning, 1);
    EXPECT_LE(whileRunning, 3);

    std::this_thread::sleep_for(1200ms);  // start-up or shutdown work outside the loop
    EXPECT_EQ(socket.drainWatchdogPings(), 0);

    watchdog.disconnect();
}

TEST(WatchdogTest, PingWithoutServiceManagerIsHarmless) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(Tools::pingWatchdog());
}

}  // namespace
