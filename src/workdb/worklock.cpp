/*
 * Takes an exclusive hold on a lock file in a folder, so that only one run of the program uses the
 * work files there at a time. The constructor retries every 50 ms until `wait` runs out, then
 * throws WorkFilesLockError with the busy message; other failures throw at once with their cause.
 * The hold lasts as long as the WorkFilesLock object, and its destructor releases it.
 * LockWorkFiles applies this to the temporary folder.
 */
#include "workdb/worklock.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "workdb/schema.h"

namespace zdr {
namespace {

constexpr std::chrono::milliseconds kRetryEvery{50};

std::string BusyText(const std::filesystem::path& folder) {
  return "קבצי העבודה בתיקייה " + Utf8Path(folder) +
         " תפוסים בידי הפעלה אחרת של התוכנה. יש לנסות שוב כשהיא תסתיים";
}

std::string OpenFailedText(const std::filesystem::path& lockFile, const std::string& why) {
  return "לא ניתן לפתוח את קובץ הנעילה " + Utf8Path(lockFile) + ": " + why;
}

}  // namespace

#ifdef _WIN32

WorkFilesLock::WorkFilesLock(const std::filesystem::path& folder, std::chrono::milliseconds wait)
    : handle_(0) {
  const std::filesystem::path lockFile = folder / kWorkLockName;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // No sharing: while this handle is open, every other open of the file fails.
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // The open handle itself is the lock. OPEN_ALWAYS creates the file when it is missing, and the
    // file's contents are never used.
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(h);
      return;
    }
    const DWORD err = GetLastError();
    // Only a sharing or lock violation means another run holds the file; any other error fails at
    // once with its code.
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) {
      throw WorkFilesLockError(OpenFailedText(lockFile, "שגיאה " + std::to_string(err)));
    }
    if (std::chrono::steady_clock::now() >= deadline) throw WorkFilesLockError(BusyText(folder));
    std::this_thread::sleep_for(kRetryEvery);
  }
}

WorkFilesLock::~WorkFilesLock() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

#else

WorkFilesLock::WorkFilesLock(const std::filesystem::path& folder, std::chrono::milliseconds wait)
    : handle_(-1) {
  const std::filesystem::path lockFile = folder / kWorkLockName;
  // O_NOFOLLOW refuses a link planted as the lock file, and O_CLOEXEC keeps programs started by
  // this run from inheriting the descriptor and with it the lock. Mode 0600 leaves a new lock file
  // to its owner alone.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw WorkFilesLockError(OpenFailedText(lockFile, std::strerror(errno)));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // LOCK_NB makes flock return at once instead of blocking, so the wait is bounded by the
  // deadline.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // A call cut short by a signal is retried at once, without sleeping or checking the deadline.
    if (err == EINTR) continue;
    // Any other error, or a passed deadline, closes the descriptor before throwing, so it does not
    // leak.
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (err != EWOULDBLOCK)
        throw WorkFilesLockError(OpenFailedText(lockFile, std::strerror(err)));
      throw WorkFilesLockError(BusyText(folder));
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  handle_ = fd;
}

WorkFilesLock::~WorkFilesLock() {
  // Closing the only descriptor of the open file releases the lock.
  ::close(static_cast<int>(handle_));
}

#endif

std::optional<WorkFilesLock> LockWorkFiles() {
  const std::filesystem::path folder = TempFolder();
  std::error_code ec;
  // When there is no usable temporary folder, no lock is taken and nullopt is returned instead of
  // an error.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
  // The lock is built in place because it owns a handle; the wait is the constructor's default.
  return std::optional<WorkFilesLock>(std::in_place, folder);
}

}  // namespace zdr
