// A plain HTTP request head on the viewer's port, answered from a small file tree: the reply is a
// whole HTTP reply whose length is what it announces, read in pieces it is the same as read at
// once, and nothing outside the tree is ever served. The server takes no head beyond 64 KiB.
#include "DefaultMaxLen.h"
#include "FuzzCheck.h"
#include "ScratchDir.h"
#include "viewer/Files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
std::filesystem::path makeTree() {
    const auto base = scratchDir() / "viewer";
    std::filesystem::create_directories(base / "root" / "sub");
    std::ofstream(base / "root" / "index.html") << "<html>inside</html>";
    std::ofstream(base / "root" / "sub" / "app.js") << "inside();";
    std::ofstream(base / "root" / "model.glb") << std::string(300, 'm');
    std::ofstream(base / "root" / "empty.css") << "";
    std::ofstream(base / "secret.txt") << "OUTSIDE-THE-ROOT";
    std::error_code error;
    std::filesystem::create_symlink(base / "secret.txt", base / "root" / "link.txt", error);
    return base / "root";
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    useDefaultMaxLen(argc, argv, 65536);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Viewer::Files files(makeTree());
    const std::string request(reinterpret_cast<const char*>(data), size);
    const std::string whole = text(files.respondTo(request));
    FUZZ_CHECK(whole.rfind("HTTP/1.1 ", 0) == 0);
    FUZZ_CHECK(whole.find("OUTSIDE-THE-ROOT") == std::string::npos);
    const auto headEnd = whole.find("\r\n\r\n");
    FUZZ_CHECK(headEnd != std::string::npos);
    const auto lengthAt = whole.find("\r\nContent-Length: ");
    FUZZ_CHECK(lengthAt != std::string::npos && lengthAt < headEnd);
    FUZZ_CHECK(std::stoull(whole.substr(lengthAt + 18)) == whole.size() - headEnd - 4);

    // In small pieces, as a slow browser takes it.
    auto reply = files.reply(request, 16);
    std::string pieces = text(reply.start);
    std::vector<std::uint8_t> piece;
    while (reply.rest.left() > 0) {
        FUZZ_CHECK(reply.rest.next(piece, 16));
        FUZZ_CHECK(!piece.empty() && piece.size() <= 16);
        pieces += text(piece);
    }
    FUZZ_CHECK(pieces == whole);
    return 0;
}
