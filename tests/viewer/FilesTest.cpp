// The static file responder: exact reply heads, the content-type table, confinement to the root
// and the 400 answer for everything but GET.
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "viewer/Files.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string head(const std::string& status, const std::string& type, std::size_t length) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

const std::string kNotFound = head("404 Not Found", "text/plain", 10) + "not found\n";
const std::string kBadRequest = head("400 Bad Request", "text/plain", 24) + "only GET is served here\n";

class FilesTest : public testing::Test {
protected:
    FilesTest() {
        write("index.html", "<html>root</html>");
        write("app.js", "let a = 1;");
        write("IMAGE.PNG", "png bytes");
        write("notes.txt", "plain");
        write("my%20file.txt", "percent");
        write("empty.css", "");
        std::filesystem::create_directory(root / "sub");
        write("sub/index.html", "<html>sub</html>");
        std::filesystem::create_directory(root / "bare");
        outside.emplace();
        std::ofstream(outside->path() / "secret") << "secret";
        std::filesystem::create_symlink(outside->path() / "secret", root / "escape");
        std::filesystem::create_symlink(outside->path(), root / "escapedir");
    }

    void write(const std::string& name, const std::string& content) { std::ofstream(root / name) << content; }

    std::string get(const std::string& target) {
        return text(files.respondTo("GET " + target + " HTTP/1.1\r\nHost: x"));
    }

    TestSupport::TempDir dir;
    std::filesystem::path root = dir.path();
    std::optional<TestSupport::TempDir> outside;
    TestSupport::LogCapture log;
    Viewer::Files files{root};
};

TEST_F(FilesTest, ServesFilesWithTheirContentType) {
    struct Case {
        std::string target;
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "<html>root</html>"},
        {"/app.js?v=3", "text/javascript", "let a = 1;"},
        // Upper-case extensions name the same kinds of file.
        {"/IMAGE.PNG", "image/png", "png bytes"},
        {"/notes.txt", "application/octet-stream", "plain"},
        {"/sub", "text/html; charset=utf-8", "<html>sub</html>"},
        {"/sub/", "text/html; charset=utf-8", "<html>sub</html>"},
        // No percent-decoding: the name is taken byte for byte.
        {"/my%20file.txt", "application/octet-stream", "percent"},
        // The first character goes, slash or not.
        {"x", "text/html; charset=utf-8", "<html>root</html>"},
        {"/empty.css", "text/css", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(get(c.target), head("200 OK", c.type, c.body.size()) + c.body);
    }
}

TEST_F(FilesTest, NothingOutsideTheRootIsServed) {
    for (const std::string target : {"/../etc/passwd", "//etc/passwd", "/escape", "/escapedir/secret",
                                     "/missing", "/bare", "/sub/../../etc/passwd"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(get(target), kNotFound);
    }
}

TEST_F(FilesTest, OnlyGetIsServed) {
    for (const std::string request :
         {"POST / HTTP/1.1", "HEAD / HTTP/1.1", "get / HTTP/1.1", "", "GET ?x HTTP/1.1"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(text(files.respondTo(request)), kBadRequest);
    }
}

TEST_F(FilesTest, AFileThatCannotBeReadIsNotFound) {
    if (::geteuid() == 0) {
        // Root reads any mode; /proc/self/mem is a regular file whose first page never reads.
        Viewer::Files procFiles("/proc/self");
        EXPECT_EQ(text(procFiles.respondTo("GET /mem HTTP/1.1")), kNotFound);
    } else {
        write("locked.html", "locked");
        ::chmod((root / "locked.html").c_str(), 0);
        EXPECT_EQ(get("/locked.html"), kNotFound);
    }
}

// A file larger than the first piece is held a piece at a time: its head and first piece at once,
// the rest read as asked, together the whole file.
TEST_F(FilesTest, LargeFileIsReadInPieces) {
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = char(i % 253);
    }
    write("big.wasm", content);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/wasm\r\nContent-Length: 200000\r\n"
                             "Connection: close\r\n\r\n";
    auto reply = files.reply("GET /big.wasm HTTP/1.1", 65536);
    EXPECT_EQ(text(reply.start), head + content.substr(0, 65536));
    EXPECT_EQ(reply.rest.left(), 200000u - 65536);
    std::string rest;
    std::vector<std::uint8_t> piece;
    while (reply.rest.left() > 0) {
        ASSERT_TRUE(reply.rest.next(piece, 65536));
        ASSERT_LE(piece.size(), 65536u);
        rest += text(piece);
    }
    EXPECT_TRUE(rest == content.substr(65536));
    EXPECT_TRUE(get("/big.wasm") == head + content);

    // A file that is cut while it is sent cannot give what its reply announced.
    auto cut = files.reply("GET /big.wasm HTTP/1.1", 65536);
    ASSERT_EQ(::truncate((root / "big.wasm").c_str(), 100000), 0);
    EXPECT_FALSE(cut.rest.next(piece, 65536));

    // Small files come whole in the first piece.
    auto small = files.reply("GET /app.js HTTP/1.1", 65536);
    EXPECT_EQ(small.rest.left(), 0u);
}

TEST_F(FilesTest, LogsTheRootItServes) {
    EXPECT_NE(log.out().find("Info:  Viewer serving " + root.string() + " \n"), std::string::npos)
        << log.out();
    // The fixture's responder came before the files; one made now finds its page.
    TestSupport::LogCapture capture;
    Viewer::Files withPage{root};
    EXPECT_EQ(capture.out().find("Warning:"), std::string::npos) << capture.out();
}

// A folder without the page (the device's default folder on a machine that installed it
// elsewhere) says so once, instead of leaving a browser with a bare 404.
TEST_F(FilesTest, AFolderWithoutAnIndexPageIsWarnedOfOnce) {
    for (const auto& folder : {root / "bare", root / "missing"}) {
        SCOPED_TRACE(folder);
        TestSupport::LogCapture capture;
        Viewer::Files bare{folder};
        EXPECT_EQ(bare.respondTo("GET / HTTP/1.1"), files.respondTo("GET /missing HTTP/1.1"));
        const std::string warning =
            "Warning:  Viewer folder has no index.html, the page gets 404 (see --viewer-dir): " +
            folder.string() + " \n";
        const std::string out = capture.out();
        const auto at = out.find(warning);
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find("Warning:", at + 1), std::string::npos) << out;
    }
}

}  // namespace
