#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Viewer {

// The part of a file's body still to be sent, read piece by piece as the client takes it, so
// that no client holds a whole file. Owns the open file.
class FileRest {
public:
    FileRest() = default;
    FileRest(int fd, std::uint64_t bytes) : m_fd(fd), m_left(bytes) {}
    FileRest(FileRest&& other) noexcept;
    FileRest& operator=(FileRest&& other) noexcept;
    FileRest(const FileRest&) = delete;
    FileRest& operator=(const FileRest&) = delete;
    ~FileRest();

    std::uint64_t left() const { return m_left; }
    // The next piece of at most `size` bytes; false when the file cannot give it (a read failed,
    // or it is shorter now than the length the reply announced).
    bool next(std::vector<std::uint8_t>& piece, std::size_t size);

private:
    int m_fd = -1;
    std::uint64_t m_left = 0;
};

// Answers the plain HTTP requests of the viewer's port: GET of one whole file below the root,
// read-only, and always "Connection: close". Every request is independent; main thread only.
class Files {
public:
    explicit Files(std::filesystem::path root);

    // A reply as its head and the first part of its body, then the rest of the file.
    struct Reply {
        std::vector<std::uint8_t> start;
        FileRest rest;
    };
    // `request` is the head up to, not including, the empty line. The first `firstPiece` bytes of
    // a file are read at once: a file whose first read fails is not found. Never throws for a bad
    // request.
    Reply reply(const std::string& request, std::size_t firstPiece) const;

    // The complete reply (head and body) at once.
    std::vector<std::uint8_t> respondTo(const std::string& request) const;

private:
    std::filesystem::path m_root;
};

}  // namespace Viewer
