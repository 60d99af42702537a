// The operating system at the program's edges: paths, the environment, files and programs.
//
// Inside the program a path is a UTF-8 string. On Windows the narrow interfaces read
// strings in the ANSI code page, where a Hebrew folder name (a company folder, a user's
// profile) turns into question marks; every crossing goes through the wide interfaces here
// instead. On Linux these are thin wrappers over what the code used before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zdr {

// A UTF-8 path as the file system's path (on Windows: UTF-16), and back. A path that went
// through both is the same path.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8Path(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 to the UTF-16 of Windows' wide interfaces, and back.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
#endif

// The environment variable's value as UTF-8; nullopt when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);
// Sets (nullptr: removes) an environment variable given in UTF-8.
void SetEnvironmentValue(const char* name, const char* utf8Value);

// The program's arguments (without the program's name) as UTF-8. On Windows they are read
// again from the wide command line: `argv` holds them in the ANSI code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Opens a file in binary mode ("rb", "wb", "ab", "r+b"...; a 'b' is added when missing).
// Text mode on Windows would write CR CR LF for every CR LF and stop reading at 0x1A.
// nullptr on failure, with errno set.
std::FILE* OpenBinaryFile(const std::filesystem::path& path, const char* mode);

// Moves `file` to byte `place` from its start: 0, or -1 with errno set. std::fseek takes a
// long, which on Windows is 32 bits, so a file past 2 GB could not be read back there.
int SeekFile(std::FILE* file, uint64_t place);

// Creates a new file for writing, in binary mode, only when nothing is at the path: not a
// file and not a link (a link is never followed). `permissions` is the POSIX mode before the
// umask (ignored on Windows, where the folder's access rules apply). nullptr on failure,
// with errno set (EEXIST when something is there).
std::FILE* CreateNewFile(const std::filesystem::path& path, unsigned permissions);

// Creates a new empty file with a unique name that starts with `prefix` in `folder`, with the
// mode a new file of the user gets, and returns its path. Throws std::system_error.
std::filesystem::path CreateUniqueFile(const std::filesystem::path& folder,
                                       std::string_view prefix);

// Creates a new folder, readable by its owner only where the system allows, with a unique
// name that starts with `prefix` in `parent`. Throws std::system_error.
std::filesystem::path CreateUniqueFolder(const std::filesystem::path& parent,
                                         std::string_view prefix);

// True when the user may create files in `folder` (on Windows: it is not read-only).
bool MayWriteInFolder(const std::filesystem::path& folder);

// Removes a file so that its name is free at once. On Windows a file that another handle
// still holds, one that allows deleting (the database engine's, a virus scanner's), would
// keep its name until that handle closes, and a new file of that name could not be made: it
// is renamed aside first. The error, if any (none when nothing is there).
std::error_code RemoveFileNow(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to` in one step (std::rename does not
// replace on Windows). The error, if any.
std::error_code RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// The full path of a program found on PATH (on Windows also with the extensions of
// PATHEXT), or "".
std::string FindProgram(std::string_view name);

// Runs a program with arguments, no shell, and waits: its exit status, or -1 when it could
// not be started.
int RunProgram(const std::vector<std::string>& args);

// The text of a C library error number, in UTF-8.
std::string ErrorText(int err);

// How the program's memory is taken from the system; called first thing in main, before
// anything is allocated. Memory freed is kept for the next allocation, whichever thread asks:
// the outputs reuse what the load has freed; and on Linux the heap's first 80 MB are asked to
// be huge pages. A program that lives on between commands calls ReturnFreeMemory when one is
// done.
void TuneAllocator();

// Gives the memory freed and kept back to the system.
void ReturnFreeMemory();

}  // namespace zdr
