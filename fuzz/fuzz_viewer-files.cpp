// A plain HTTP request head on the viewer's port, answered from a small file tree: the reply is a
// whole HTTP reply, and nothing outside the tree is ever served.
#include "FuzzCheck.h"
#include "viewer/Files.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
std::filesystem::path makeTree() {
    const auto base =
        std::filesystem::temp_directory_path() / ("tavrel-fuzz-viewer-" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "root" / "sub");
    std::ofstream(base / "root" / "index.html") << "<html>inside</html>";
    std::ofstream(base / "root" / "sub" / "app.js") << "inside();";
    std::ofstream(base / "secret.txt") << "OUTSIDE-THE-ROOT";
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(
            std::filesystem::temp_directory_path() / ("tavrel-fuzz-viewer-" + std::to_string(getpid())),
            error);
    });
    return base / "root";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Viewer::Files files(makeTree());
    const auto reply = files.respondTo(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text(reply.begin(), reply.end());
    FUZZ_CHECK(text.rfind("HTTP/1.1 ", 0) == 0);
    FUZZ_CHECK(text.find("OUTSIDE-THE-ROOT") == std::string::npos);
    return 0;
}
