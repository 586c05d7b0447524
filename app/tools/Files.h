#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace Tools {

// "a FIFO", "a directory", "a character device"... for the type bits of a stat() mode.
const char* fileTypeName(mode_t mode);

// Why no file may be stored at the path: a folder, a FIFO, a device or a socket stands there, or a
// link to one. A store would replace a device node or a pipe that someone reads with a plain file,
// so what stands there is left as it is. The error's message names it ("a FIFO stands there, left
// as it is"). Empty where a file may be stored: a regular file, a link to one or to nothing, or
// nothing at all (also when the folder on the way is missing: the write itself reports that).
// Never opens what is there.
std::error_code nonFileAt(const std::filesystem::path& path);

// Replaces the target's whole content through "<target>.tmp": written, synced, renamed over the
// target, then the directory entry synced. Returns true once the target holds the content. On any
// failure the temporary file is removed, the previous target stays as it was, false is returned and
// `error` receives the reason; the Error line says "Could not write: <tmp> : keeping the previous
// <target>" where there is a previous target, and "Could not write: <tmp>: <reason>" where there is
// none. A target without a file name ("" or "dir/") is refused with the Error line "Could not write:
// <target>: the path names no file". A target where nonFileAt finds something, or a folder, FIFO,
// device or socket at the temporary, is refused before anything is written, with the Error line
// "Could not write: <path>: <what stands there>", and left as it is. A link at the temporary,
// whatever it names, is removed (the link, never what it names) and the write goes on with a new
// temporary; should anything stand at that name again before it is made, the write fails.
// A content that cannot fit in the free room of the target's disk is not written at all: writing it
// until the disk refuses would take the disk's last room from everything else for that moment (a
// take being recorded ends on it), and is refused with "No space left on device".
// A write that could not be made while the target already holds exactly the content loses nothing:
// it counts as done, and no line is written. Nothing is thrown.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content);
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::error_code& error);

// Whether a failed write says so itself. Quiet is for a caller that already said its stores fail
// and tries again and again (a saver): the same line at every try would only fill the journal.
enum class FailureLine { Written, Quiet };

// What a write of the whole file came to, for a caller that says what it stored.
enum class WriteOutcome {
    // The target holds the content, written now.
    Written,
    // Not written, for the reason in `error`, but the target held exactly the content already.
    AlreadyHeld,
    // The target keeps what it had; `error` says why.
    Failed,
};
// writeFileAtomically, telling the two outcomes that leave the content on disk apart.
WriteOutcome replaceFile(const std::filesystem::path& target, std::string_view content,
                         std::error_code& error, FailureLine line = FailureLine::Written);

// The reason of a write whose temporary vanished before it replaced the target: another program
// took it away, one that writes the same file. Nothing that program left counts as ours.
bool tookTheTemporaryAway(const std::error_code& error);

// Where a write of the target that failed with `error` was stopped: its temporary "<target>.tmp"
// where a folder, a FIFO, a device or a socket stands there while the target itself may hold a
// file, or where the temporary was taken away, so that a reason names what is in the way rather
// than the good file; otherwise the target.
std::filesystem::path failedWritePath(const std::filesystem::path& target, const std::error_code& error);

// Creates the directory and every missing ancestor; when anything was created, syncs the parent and
// every ancestor up to the root. Creation errors are silent: callers find out when they use it.
void createDirectoriesDurably(const std::filesystem::path& directory);
// The same for a caller that must know: nothing once the directory is there, made now or before;
// otherwise why it is not.
std::error_code createDirectoriesOrSayWhy(const std::filesystem::path& directory);

// Makes a file's data and its directory entry durable; a failure is logged ("Could not sync to disk:").
void syncToDisk(const std::filesystem::path& path);

// "<dir>/<YYYY-mm-dd HH-MM>.<ext>", or the first free "<dir>/<stamp> NNN.<ext>" (counter from 001,
// unbounded). A name handed out stays reserved in this process, so two callers in the same minute
// never get the same name even before either has created its file. Nothing is created. An error
// while checking a name (other than its absence) raises std::filesystem::filesystem_error.
std::string findUniqueFilePath(const std::filesystem::path& directory, std::string_view extension);
std::string findUniqueFilePath(const std::filesystem::path& directory, std::string_view extension,
                               std::time_t now);

// The same for a name of the caller's: "<dir>/<name>.<ext>", or the first free "<dir>/<name> NNN.<ext>",
// reserved in this process like the names above.
std::string findUniqueFilePathFor(const std::filesystem::path& directory, std::string_view name,
                                  std::string_view extension);

namespace Detail {
// Sees every path that is synced, in order; for tests. nullptr removes it.
using SyncObserver = void (*)(const std::filesystem::path&);
void setSyncObserver(SyncObserver observer);
}  // namespace Detail

}  // namespace Tools
