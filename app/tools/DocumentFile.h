#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The one way in for the documents the program reads from its folders: the state file, the
// settings, the beat library, the colour table and the style sheets. Any of those paths may hold
// what no writer of ours made: a FIFO, whose open() waits for a writer for ever; a directory or a
// loop of links; a file of hundreds of megabytes, which a parsed document multiplies about
// many times over in memory; a document nested deeper than any recursive copy, comparison or
// conversion of it can follow without running out of stack. Each is refused here, before it is
// parsed or copied, with its reason; the caller treats a refusal like a document that does not
// parse.
namespace Tools {

// Document files: 64 MiB. The state file, the largest document of one piece, is at most 1.3 MB
// compact: 36 tiles, 64 steps and three snapshots with every value at its longest text and every
// sample path 4095 bytes long, the most open() takes.
inline constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t{64} << 20;
// The beat-library file: 160 MiB. It grows with the beats, 1.47 MB for the largest beat the screen
// makes (all 36 tiles playing files of 4095-byte paths, every value of every step set), so that
// 114 such beats fit, a hundred with room to spare. Loading that file takes about three times its
// size while the text and the parsed document are both held.
inline constexpr std::uintmax_t kMaxBeatLibraryBytes = std::uintmax_t{160} << 20;
// Values (numbers, texts, arrays, objects...) in one document: 4,194,304. A parsed value takes up to
// about 80 bytes, so a document of nothing but tiny values stays below 350 MB, where the size cap
// alone would let it take 1.8 GB. The state document holds at most 30,064 values, the largest beat
// 24,826, so 168 of those.
inline constexpr std::size_t kMaxDocumentValues = std::size_t{1} << 22;
// Style sheets: 256 KiB, five times the largest shipped one (47 kB). The YAML reader keeps a node
// graph of a few hundred bytes per value and may read a sheet whole before its first value, so a
// sheet stays far smaller than the other documents.
inline constexpr std::uintmax_t kMaxStyleSheetBytes = std::uintmax_t{256} << 10;

// Arrays and objects nested at most 64 deep. The program's own documents are at most 8 deep (the
// shipped style sheets; state and beat documents 7), and every recursion over a document of this
// depth takes a few kilobytes of stack.
inline constexpr std::size_t kMaxDocumentDepth = 64;

struct DocumentLimits {
    std::size_t depth = kMaxDocumentDepth;
    std::size_t values = kMaxDocumentValues;
};

// What a reader takes of one kind of document. Its writer keeps within the same caps, so that the
// program never stores a document that it would refuse at the next start.
struct DocumentCaps {
    std::uintmax_t bytes = kMaxDocumentBytes;
    std::size_t values = kMaxDocumentValues;
};
inline constexpr DocumentCaps kBeatLibraryCaps{.bytes = kMaxBeatLibraryBytes};

// The values of a document as the reader counts them: every null, boolean, number, text, array and
// object; keys are no values. Recursive: for the program's own documents, at most 8 deep.
std::size_t countValues(const nlohmann::json& document);

// Why a reader with these caps would refuse a text of `bytes` bytes holding `values` values, in the
// words of its own refusals; nothing when it takes it.
std::optional<std::string> refusalOf(std::uintmax_t bytes, std::size_t values, DocumentCaps caps = {});

// Why a document was refused: its text is the reason, without the path.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole content of the regular file at the path (links followed), or nothing when no file is
// there (nor at the end of its links, nor where a folder on the way would be). Never blocks on a
// FIFO or device and never opens one. Throws DocumentError for anything else that is there, for a
// file above `maxBytes` (unread) and when it cannot be read.
std::optional<std::string> readDocumentFile(const std::filesystem::path& path,
                                            std::uintmax_t maxBytes = kMaxDocumentBytes);

// What follows the first complete value: an error, as a strict parser has it, or left unread.
enum class TrailingText {
    Refused,
    Ignored,
};

// One JSON value from the text, without comments. Throws the JSON library's parse errors as its own
// parser does, and DocumentError for arrays and objects nested deeper than the limits allow or for
// more values; both are counted as the parser goes, so such a document is never built.
nlohmann::json parseJsonDocument(std::string_view text, TrailingText trailing = TrailingText::Refused,
                                 DocumentLimits limits = {});
// The same into a value that keeps the members in document order.
nlohmann::ordered_json parseOrderedJsonDocument(std::string_view text,
                                                TrailingText trailing = TrailingText::Refused,
                                                DocumentLimits limits = {});

// The refusal text of a document nested deeper than `maxDepth`, for the readers of other forms.
std::string tooDeepReason(std::size_t maxDepth);
}  // namespace Tools
