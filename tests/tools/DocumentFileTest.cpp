/*
 * Exercises the way from a file on disk to a parsed JSON document. readDocumentFile gives the
 * text, nothing for a path that is not there, or a DocumentError; the parse functions then apply
 * their bounds on depth and values. The first two tests go through outcome, which folds those
 * three results into one string that a table can compare. The others hand text straight to the
 * parsers, and check that countValues and refusalOf hold a writer to the reader's limits.
 */
#include "tools/DocumentFile.h"

#include "support/BadFiles.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::BadFile;

// What the reader makes of the path: the content, "missing", or "refused: " and the reason.
std::string outcome(const fs::path& path, std::uintmax_t maxBytes = Tools::kMaxDocumentBytes) {
    // Only a DocumentError becomes a string. An exception of another type passes through and fails
    // the calling test, so it cannot be taken for a refusal.
    try {
        const auto text = Tools::readDocumentFile(path, maxBytes);
        return text ? *text : "missing";
    } catch (const Tools::DocumentError& e) {
        return std::string("refused: ") + e.what();
    }
}

// Empty arrays inside one another: a depth of 3 gives [[[]]]. That is also how dump() prints them,
// so the text can be compared with its own round trip.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(DocumentFile, ReadsRegularFilesOnlyAndNothingElseThatIsThere) {
    TestSupport::TempDir dir;
    std::ofstream(dir / "plain.json", std::ios::binary) << "{\"a\": 1}";
    fs::create_symlink("plain.json", dir / "link.json");
    fs::create_symlink("nowhere.json", dir / "dangling.json");
    std::ofstream(dir / "empty.json");
    // The size of 64 is one byte above the cap of 63 the table is read with, so the huge file is
    // refused by the smallest margin.
    for (const BadFile kind : TestSupport::c_badFiles)
        TestSupport::makeBadFile(dir / TestSupport::nameOf(kind), kind, 64);

    struct Case {
        fs::path path;
        std::string expected;
    };
    // A dangling link and a path that goes on below a regular file both count as missing, not as
    // refused.
    const Case cases[] = {
        {dir / "plain.json", "{\"a\": 1}"},
        {dir / "link.json", "{\"a\": 1}"},
        {dir / "empty.json", ""},
        {dir / "missing.json", "missing"},
        {dir / "dangling.json", "missing"},
        {dir / "plain.json" / "below-a-file", "missing"},
        {dir / "directory", "refused: not a regular file but a directory"},
        {dir / "FIFO", "refused: not a regular file but a FIFO"},
        {dir / "link loop", "refused: Too many levels of symbolic links"},
        {dir / "huge", "refused: 64 bytes, more than the 63 bytes a document may have"},
        {"/dev/null", "refused: not a regular file but a character device"},
    };
    for (const auto& c : cases) {
        // A reader that opened the FIFO the plain way would wait here for a writer for ever.
        auto read = std::async(std::launch::async, [&] { return outcome(c.path, 63); });
        if (read.wait_for(20s) != std::future_status::ready) {
            // Opening the FIFO for writing and closing it again lets a reader stuck in its open go
            // on to the end of the file. Without that, get() below would never return.
            ADD_FAILURE() << c.path << " blocks";
            ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ(read.get(), c.expected) << c.path;
    }
    // The length tells the two results apart: the content has 64 characters, a refusal worded as
    // above has 61.
    EXPECT_EQ(outcome(dir / "huge", 64).size(), 64u) << "the cap itself is allowed";
}

TEST(DocumentFile, AFileAboveTheCapIsRefusedFromItsSize) {
    TestSupport::TempDir dir;
    // 200 MB without a byte on disk: only a reader that reads it would take the time and memory.
    {
        // truncate needs a file that exists. The unnamed stream makes it and closes it again at
        // the end of the statement.
        std::ofstream(dir / "huge.json");
        ASSERT_EQ(::truncate((dir / "huge.json").c_str(), 200'000'000), 0);
    }
    // No cap is passed here, so the default applies: 67108864 is 64 * 1024 * 1024.
    EXPECT_EQ(outcome(dir / "huge.json"),
              "refused: 200000000 bytes, more than the 67108864 bytes a document may have");
}

TEST(DocumentFile, ParsesWithinTheDepthBoundAndRefusesDeeperDocuments) {
    // The bound is inclusive: 64 levels pass and 65 is the first depth refused. 100'000 levels
    // must end in the same message.
    EXPECT_EQ(Tools::parseJsonDocument(nested(64)).dump(), nested(64));
    for (std::size_t depth : {65, 100'000}) {
        try {
            (void)Tools::parseJsonDocument(nested(depth));
            ADD_FAILURE() << depth << " accepted";
        } catch (const Tools::DocumentError& e) {
            EXPECT_STREQ(e.what(), "nested deeper than 64 levels") << depth;
        }
    }
    EXPECT_THROW((void)Tools::parseOrderedJsonDocument(TestSupport::nestedJson(100'000)),
                 Tools::DocumentError);
    // The outer object is level 1, the array level 2 and the inner object level 3, while the null
    // inside adds none. A bound of 3 therefore accepts the text and a bound of 2 refuses it.
    EXPECT_EQ(
        Tools::parseJsonDocument(R"({"a": [1, {"b": null}]})", Tools::TrailingText::Refused, {.depth = 3})
            .dump(),
        R"({"a":[1,{"b":null}]})");
    EXPECT_THROW((void)Tools::parseJsonDocument(R"({"a": [1, {"b": null}]})", Tools::TrailingText::Refused,
                                                {.depth = 2}),
                 Tools::DocumentError);

    // Values of every kind count, containers among them; keys do not.
    const std::string five = R"({"a": [1, "x", null], "b": {}})";
    // The six values are the outer object, the array, 1, "x", null and the empty object.
    EXPECT_EQ(Tools::parseJsonDocument(five, Tools::TrailingText::Refused, {.values = 6}).dump(),
              R"({"a":[1,"x",null],"b":{}})");
    try {
        (void)Tools::parseJsonDocument(five, Tools::TrailingText::Refused, {.values = 5});
        ADD_FAILURE() << "six values accepted";
    } catch (const Tools::DocumentError& e) {
        EXPECT_STREQ(e.what(), "more than 5 values");
    }
    // The library's own errors, as its parser gives them.
    EXPECT_THROW((void)Tools::parseJsonDocument("[1] trailing"), nlohmann::json::parse_error);
    // Ignored ends the parse after the first complete value, so the text that throws by default
    // yields [1] here.
    EXPECT_EQ(Tools::parseJsonDocument("[1] trailing", Tools::TrailingText::Ignored),
              nlohmann::json::array({1}));
    // An empty text is a parse error and not a null document, so an empty file, which the reader
    // returns as "", fails at this stage.
    EXPECT_THROW((void)Tools::parseJsonDocument(""), nlohmann::json::parse_error);
    EXPECT_THROW((void)Tools::parseJsonDocument("[1] // comment"), nlohmann::json::parse_error);
    // The plain json type sorts its keys and would print "a" first; the ordered one keeps them as
    // written.
    EXPECT_EQ(Tools::parseOrderedJsonDocument(R"({"b": 1, "a": 2})").dump(), R"({"b":1,"a":2})");
}

// A writer measures what it would store as the reader does, so that it never writes what the
// reader then refuses: the same count of values, the same caps, in the reader's words.
TEST(DocumentFile, AWriterMeasuresItsDocumentAsTheReaderDoes) {
    // The counts are 6, 1 and 6. For "null" the second check below thus passes a bound of 0, which
    // has to refuse the value and must not mean "no bound".
    for (const char* text : {R"({"a": [1, "x", null], "b": {}})", "null", "[[[]], {\"k\": {\"k\": true}}]"}) {
        SCOPED_TRACE(text);
        const nlohmann::json document = nlohmann::json::parse(text);
        const std::size_t values = Tools::countValues(document);
        EXPECT_NO_THROW(
            (void)Tools::parseJsonDocument(text, Tools::TrailingText::Refused, {.values = values}));
        EXPECT_THROW(
            (void)Tools::parseJsonDocument(text, Tools::TrailingText::Refused, {.values = values - 1}),
            Tools::DocumentError);
    }

    struct Case {
        std::uintmax_t bytes;
        std::size_t values;
        std::optional<std::string> refusal;
    };
    const Tools::DocumentCaps caps{.bytes = 100, .values = 10};
    // The last row is over both caps and expects only the bytes to be named, so the size takes
    // precedence over the count.
    const Case cases[] = {
        {100, 10, std::nullopt},  // the caps themselves are allowed
        {101, 10, "101 bytes, more than the 100 bytes a document may have"},
        {100, 11, "11 values, more than the 10 values a document may have"},
        {101, 11, "101 bytes, more than the 100 bytes a document may have"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tools::refusalOf(c.bytes, c.values, caps), c.refusal) << c.bytes << " bytes, " << c.values;
    // The reader's own cap on a file's size, word for word.
    TestSupport::TempDir dir;
    TestSupport::makeBadFile(dir / "huge", BadFile::Huge, 101);
    // 101 bytes are over the cap of 100, so refusalOf has a text to dereference; a count of 0
    // keeps the cap on values out of it.
    EXPECT_EQ(outcome(dir / "huge", 100), "refused: " + *Tools::refusalOf(101, 0, caps));
}

}  // namespace
