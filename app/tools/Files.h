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
// failure the Error line "Could not write: <tmp> : keeping the previous <target>" is written, the
// temporary file is removed, the previous target stays as it was and false is returned; `error`
// receives the reason. A target without a file name ("" or "dir/") is refused with the Error line
// "Could not write: <target> : the path names no file". A target where nonFileAt finds something,
// or a folder, FIFO, device or socket at the temporary, is refused before anything is written, with
// the Error line "Could not write: <path> : <what stands there>", and left as it is. A link at the
// temporary, whatever it names, is removed (the link, never what it names) and the write goes on
// with a new temporary; should anything stand at that name again before it is made, the write
// fails. Nothing is thrown.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content);
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::error_code& error);
// Whether a failed write says so itself. Quiet is for a caller that already said its stores fail
// and tries again and again (a saver): the same line at every try would only fill the journal.
enum class FailureLine { Written, Quiet };
bool writeFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::error_code& error, FailureLine line);

// Where a write of the target that failed was stopped: its temporary "<target>.tmp" when a folder,
// a FIFO, a device or a socket stands there while the target itself may hold a file, so that a
// reason names what is in the way rather than the good file; otherwise the target.
std::filesystem::path failedWritePath(const std::filesystem::path& target);

// True when the path holds a regular file (or a link to one) whose content is exactly `content`: a
// write that could not be made then changes nothing. Never waits on a FIFO or a device.
bool holdsExactly(const std::filesystem::path& path, std::string_view content);

// Creates the directory and every missing ancestor; when anything was created, syncs the parent and
// every ancestor up to the root. Creation errors are silent: callers find out when they use it.
void createDirectoriesDurably(const std::filesystem::path& directory);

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
