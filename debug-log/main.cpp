#include "debug-log/Server.h"

#include <csignal>

int main(int argc, char** argv) {
    // A browser that goes away mid-reply must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    auto host = DebugLog::getArg(argc, argv, "--host", "0.0.0.0");
    auto port = DebugLog::getArg(argc, argv, "--port", "8080");
    auto webDir = DebugLog::getArg(argc, argv, "--web-dir", "/usr/share/tavrel/debug-log");
    DebugLog::Server server(std::move(host), DebugLog::parsePort(port), std::move(webDir));
    return server.run();
}
