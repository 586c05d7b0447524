/*
 * Creates the bad documents on disk and gives each kind a short name and a piece of the reason
 * expected when it is refused. makeBadFile() takes the deep document from nestedJson() and builds
 * the huge one in chunks, so that its full size is not held in memory.
 */
#include "support/BadFiles.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace TestSupport {
const char* nameOf(BadFile kind) {
    switch (kind) {
        case BadFile::Deep:
            return "deep";
        case BadFile::Fifo:
            return "FIFO";
        case BadFile::Directory:
            return "directory";
        case BadFile::LinkLoop:
            return "link loop";
        case BadFile::Huge:
            return "huge";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

const char* reasonOf(BadFile kind) {
    switch (kind) {
        case BadFile::Deep:
            return "nested deeper than 64 levels";
        case BadFile::Fifo:
            return "not a regular file but a FIFO";
        case BadFile::Directory:
            return "not a regular file but a directory";
        case BadFile::LinkLoop:
            return "Too many levels of symbolic links";
        case BadFile::Huge:
            return "bytes a document may have";
    }
    return "?";
}

std::string nestedJson(std::size_t depth) {
    std::string text = "{\".root\":";
    // Each level takes 6 bytes, 5 to open and 1 to close; the outer object and the 1 add 11, which
    // the 16 covers. Depth 2 gives 23 bytes.
    text.reserve(depth * 6 + 16);
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += '1';
    text.append(depth, '}');
    text += '}';
    return text;
}

void makeBadFile(const std::filesystem::path& path, BadFile kind, std::uint64_t hugeBytes) {
    switch (kind) {
        case BadFile::Deep:
            std::ofstream(path, std::ios::binary) << nestedJson(40000);
            return;
        case BadFile::Fifo:
            // mkfifo only creates the entry; opening it for writing here would block until a
            // reader came.
            if (mkfifo(path.c_str(), 0644) != 0)
                throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
            return;
        case BadFile::Directory:
            std::filesystem::create_directory(path);
            return;
        case BadFile::LinkLoop:
            // The target is the bare file name, which resolves from the link's own folder, so the
            // link meets itself even when path is relative.
            std::filesystem::create_symlink(path.filename(), path);
            return;
        case BadFile::Huge: {
            // One valid document, so that only its size can be the reason.
            std::ofstream out(path, std::ios::binary);
            const std::string head = "{\".root\":{},\"a\":[0";
            out << head;
            // The 2 counts the closing "]}" in advance, so written is the size the file would have
            // if it ended now.
            std::uint64_t written = head.size() + 2;
            const std::string chunk = [] {
                std::string zeros;
                for (int i = 0; i < 32768; ++i)
                    zeros += ",0";
                return zeros;
            }();
            while (written + chunk.size() <= hugeBytes) {
                out << chunk;
                written += chunk.size();
            }
            for (; written + 2 <= hugeBytes; written += 2)
                out << ",0";
            out << "]}";
            // Pairs of bytes can leave one over, and trailing whitespace keeps the JSON valid. For
            // hugeBytes = 23, written goes from 20 to 22 and the space makes 23; below 20 the file
            // still has 20 bytes.
            if (written < hugeBytes)
                out << ' ';
            return;
        }
    }
}
}  // namespace TestSupport
