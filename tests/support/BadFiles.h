#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// What a folder may hold where the program reads a document it wrote itself: each must be
// refused with its reason, and none may crash, block or exhaust the program.
namespace TestSupport {
enum class BadFile {
    Deep,       // a JSON document nested 40,000 levels deep, below ".root": far beyond what any
                // recursion over it survives, and within the size cap of a style sheet (240 kB)
    Fifo,       // a FIFO without a writer
    Directory,  // a folder
    LinkLoop,   // a symbolic link to itself
    Huge,       // a valid JSON document of the given size
};

inline constexpr BadFile c_badFiles[] = {BadFile::Deep, BadFile::Fifo, BadFile::Directory, BadFile::LinkLoop,
                                         BadFile::Huge};

const char* nameOf(BadFile kind);
// A part of the reason the readers log for it.
const char* reasonOf(BadFile kind);

// {".root":{"a":{"a": ... {"a":1} ... }}}, `depth` objects below the top.
std::string nestedJson(std::size_t depth);

// Makes one at `path`, which must be free; `hugeBytes` is the size of a Huge file.
void makeBadFile(const std::filesystem::path& path, BadFile kind, std::uint64_t hugeBytes);
}  // namespace TestSupport
