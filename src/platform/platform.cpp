#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// windows.h must come first.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace zdr {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

#ifdef _WIN32

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

namespace {

std::wstring BinaryMode(const char* mode) {
  std::string m = mode;
  if (m.find('b') == std::string::npos) m += 'b';
  return WideFromUtf8(m);
}

// One argument quoted the way CommandLineToArgvW and the C runtime read it back.
std::wstring QuotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

// A name no one else is likely to pick: six random letters and digits.
std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen(std::random_device{}());
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string s(6, ' ');
  for (char& c : s) c = kChars[pick(gen)];
  return s;
}

}  // namespace

std::optional<std::string> EnvironmentValue(const char* name) {
  const wchar_t* v = _wgetenv(WideFromUtf8(name).c_str());
  if (v == nullptr) return std::nullopt;
  return Utf8FromWide(v);
}

void SetEnvironmentValue(const char* name, const char* utf8Value) {
  // _wputenv_s with an empty value removes the variable.
  _wputenv_s(WideFromUtf8(name).c_str(),
             utf8Value != nullptr ? WideFromUtf8(utf8Value).c_str() : L"");
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  (void)argc;
  (void)argv;
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

std::FILE* OpenBinaryFile(const fs::path& path, const char* mode) {
  return _wfopen(path.c_str(), BinaryMode(mode).c_str());
}

int SeekFile(std::FILE* file, uint64_t place) {
  if (place > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return -1;
  }
  return _fseeki64(file, static_cast<__int64>(place), SEEK_SET) == 0 ? 0 : -1;
}

std::FILE* CreateNewFile(const fs::path& path, unsigned permissions) {
  (void)permissions;
  // CREATE_NEW refuses anything at the path, a link included.
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    _close(fd);
    errno = err;
  }
  return f;
}

fs::path CreateUniqueFile(const fs::path& folder, std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = folder / PathFromUtf8(std::string(prefix) + RandomSuffix());
    if (std::FILE* f = CreateNewFile(path, 0666)) {
      std::fclose(f);
      return path;
    }
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category());
  }
  throw std::system_error(EEXIST, std::generic_category());
}

fs::path CreateUniqueFolder(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = parent / PathFromUtf8(std::string(prefix) + RandomSuffix());
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) {
      throw std::system_error(static_cast<int>(err), std::system_category());
    }
  }
  throw std::system_error(EEXIST, std::generic_category());
}

bool MayWriteInFolder(const fs::path& folder) {
  return ::_waccess(folder.c_str(), 2) == 0;
}

std::error_code RenameOver(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::error_code RemoveFileNow(const fs::path& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".";
    name += Utf8Path(path.filename());
    name += ".old-";
    name += RandomSuffix();
    const fs::path aside = path.parent_path() / PathFromUtf8(name);
    if (MoveFileExW(path.c_str(), aside.c_str(), 0)) {
      // Gone now, or as soon as the last handle closes.
      DeleteFileW(aside.c_str());
      return {};
    }
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return {};
    if (err != ERROR_ALREADY_EXISTS) {
      return std::error_code(static_cast<int>(err), std::system_category());
    }
  }
  return std::make_error_code(std::errc::file_exists);
}

std::string FindProgram(std::string_view name) {
  const std::optional<std::string> path = EnvironmentValue("PATH");
  if (!path) return {};
  std::vector<std::string> extensions{""};
  std::stringstream exts(EnvironmentValue("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"));
  for (std::string e; std::getline(exts, e, ';');) {
    if (!e.empty()) extensions.push_back(e);
  }
  std::stringstream dirs(*path);
  for (std::string dir; std::getline(dirs, dir, ';');) {
    if (dir.empty()) continue;
    for (const std::string& ext : extensions) {
      const fs::path candidate = PathFromUtf8(dir) / PathFromUtf8(std::string(name) + ext);
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return Utf8Path(candidate);
    }
  }
  return {};
}

int RunProgram(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line += L' ';
    line += QuotedArgument(WideFromUtf8(a));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(WideFromUtf8(args[0]).c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  const bool got = GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return got ? static_cast<int>(code) : -1;
}

#else

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void SetEnvironmentValue(const char* name, const char* utf8Value) {
  utf8Value != nullptr ? ::setenv(name, utf8Value, 1) : ::unsetenv(name);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::FILE* OpenBinaryFile(const fs::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int SeekFile(std::FILE* file, uint64_t place) {
  static_assert(sizeof(off_t) >= sizeof(int64_t), "files past 2 GB need a 64-bit off_t");
  if (place > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return -1;
  }
  return ::fseeko(file, static_cast<off_t>(place), SEEK_SET) == 0 ? 0 : -1;
}

std::FILE* CreateNewFile(const fs::path& path, unsigned permissions) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(permissions));
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

fs::path CreateUniqueFile(const fs::path& folder, std::string_view prefix) {
  std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  // mkstemp makes the file private; give it the mode a new file of this user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  return pattern;
}

fs::path CreateUniqueFolder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
  return pattern;
}

bool MayWriteInFolder(const fs::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::error_code RemoveFileNow(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return ec;
}

std::error_code RenameOver(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

std::string FindProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

int RunProgram(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

std::string ErrorText(int err) {
  return std::strerror(err);
}

void TuneAllocator() {
#ifdef __GLIBC__
  // Memory new to the process is slow to touch the first time: a page fault for every 4 KB,
  // and in a virtual machine often a trip to the host as well (measured on ours: 40 MB took
  // 110 ms to touch fresh, 0.3 ms again). By default glibc maps each large buffer afresh and
  // unmaps it when freed, gives the freed top of its heap back to the system, and gives each
  // thread an arena of its own, so the load's freed buffers were faulted in again by the
  // outputs' threads (a dispatch file's output touched 40 MB fresh). Large buffers come from
  // the heap, the heap is never trimmed, and one arena serves every thread (small blocks stay
  // per thread in glibc's thread caches): the large company's dispatch file took about 12 %
  // less time after the load, the load about 5 % less, and its peak memory is what it was (a
  // small company's is a few MB higher, as what is freed is kept until the command ends).
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  // Even so, the large company's load and each output faulted in 20-25 MB, a page of 4 KB at
  // a time. So the heap is grown at once by 80 MB, and that stretch is asked to be huge pages
  // of 2 MB, a fault each (Linux gives them to those who ask): the load's faults went from
  // 5,400 to about 1,300, each output's from 4,200-6,100 to about 1,000, and the outputs took
  // 5-13 % less time. Untouched, the stretch takes no memory; but a page touched is whole, so
  // the peak is 4-13 MB higher. The pieces are under the mmap threshold, so they come from
  // the heap, and freed at its top they become the chunk later allocations are cut from.
  constexpr size_t kHugePage = size_t{2} << 20;
  constexpr size_t kPiece = size_t{16} << 20;
  constexpr size_t kAdvised = size_t{80} << 20;
  const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
  void* volatile pieces[kAdvised / kPiece] = {};  // volatile: the pair is not optimized away
  for (void* volatile& piece : pieces) piece = std::malloc(kPiece);
  for (void* volatile& piece : pieces) std::free(piece);
  const uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  // When the heap could not grow in place, glibc mapped the pieces elsewhere: nothing to ask.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace zdr
