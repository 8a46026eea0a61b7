// The Env of Windows: the process environment and folders through the Win32
// calls, descriptor files through the C library's share-mode opens, the bulk
// tail read through a file handle, the settings file through the profile
// functions, fatal messages in a message box. Paths go to the system in their
// UTF-16 form (wide_path.h), so that long ones work as well.
#include "platform/windows/windows_api.h"
// The Env operations carry these names; the Win32 A/W macros of the same
// name would rename them in this file only.
#undef CreateDirectory
#undef GetProfileString

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/windows/wide_path.h"

namespace vandrel {
namespace {

// The largest count handed to one _read/_write/ReadFile call; larger
// requests are split.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Moves n bytes through `transfer(at, chunk)` (a _read or a _write of
// `chunk` bytes at offset `at`), in requests of at most kMaxChunk. A short
// request ends it (the end of the file, a full disk). The count moved, or
// -1 with the C library's error number when the first request fails.
template <class Transfer>
int64_t InChunks(int64_t n, int* error, Transfer transfer) {
  if (n < 0) {
    *error = EINVAL;
    return -1;
  }
  int64_t total = 0;
  while (total < n) {
    const unsigned chunk = static_cast<unsigned>(std::min(n - total, kMaxChunk));
    const int done = transfer(total, chunk);
    if (done < 0) {
      if (total > 0) break;
      *error = *_errno();
      return -1;
    }
    total += done;
    if (static_cast<unsigned>(done) < chunk) break;
  }
  return total;
}

// The C library's error number for a Win32 error of a handle-level call.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// A folder named with a trailing separator ("C:\data\") is looked up without
// it; the drive root ("C:\", "\") keeps its own. Whether the name had one is
// reported, since then only a folder matches.
std::string WithoutTrailingSeparators(const char* path, bool* had_separator) {
  std::string p(path);
  *had_separator = false;
  while (p.size() > 1 && IsSeparator(p.back())) {
    if (p.size() == 3 && p[1] == ':') break;  // "C:\"
    p.pop_back();
    *had_separator = true;
  }
  return p;
}

// The status of a path: its attributes and size. (The C library's _stat
// refuses the \\?\ form of long paths.)
bool StatPath(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (path == nullptr) return false;
  bool had_separator = false;
  std::wstring p = WidePath(WithoutTrailingSeparators(path, &had_separator).c_str());
  if (p.empty() || !GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, data)) return false;
  return !had_separator || (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The cleanup of an interrupted run; set before the handler is.
void (*volatile interrupt_cleanup)() = nullptr;

// Runs on a thread of its own. Ctrl+C and Ctrl+Break end the run as SIGINT
// (2) would, closing the console as SIGHUP (1), a log-off or shutdown as
// SIGTERM (15).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal_number;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal_number = 2;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = 1;
      break;
    default:
      signal_number = 15;
      break;
  }
  void (*cleanup)() = interrupt_cleanup;
  if (cleanup != nullptr) cleanup();
  _exit(128 + signal_number);
  return TRUE;
}

// The identity of an existing file (volume and index), through links.
bool FileInformation(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  std::wstring wide = path != nullptr ? WidePath(path) : std::wstring();
  if (wide.empty()) return false;
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(file, info) != 0;
  CloseHandle(file);
  return ok;
}

// Whether the path names a character device (NUL, CON, COM1): only its
// handle tells, a name such as NUL having no attributes of its own.
bool IsCharacterDevice(const char* path) {
  std::wstring wide = path != nullptr ? WidePath(path) : std::wstring();
  if (wide.empty()) return false;
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(file) == FILE_TYPE_CHAR;
  CloseHandle(file);
  return device;
}

class WindowsEnv : public Env {
 public:
  bool GetVariable(const char* name, std::string* value) override {
    if (name == nullptr) return false;
    std::vector<char> buffer(1024);
    for (;;) {
      DWORD n = GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return false;  // absent, or present and empty
      if (n < buffer.size()) {
        value->assign(buffer.data(), n);
        return true;
      }
      buffer.resize(n);  // n is the size needed, NUL included
    }
  }

  // A null value removes the variable.
  bool SetVariable(const char* name, const char* value) override {
    if (name == nullptr) return false;
    return SetEnvironmentVariableA(name, value) != 0;
  }

  bool GetWorkingDirectory(std::string* path) override {
    std::vector<char> buffer(1024);
    for (;;) {
      DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
      if (n == 0) return false;
      if (n < buffer.size()) {
        path->assign(buffer.data(), n);
        return true;
      }
      buffer.resize(n);
    }
  }

  bool PathExists(const char* path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return StatPath(path, &data);
  }

  bool IsDirectory(const char* path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return StatPath(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // Named pipes live in the \\.\pipe\ namespace.
  bool IsPipe(const char* path) override {
    return path != nullptr && (std::strncmp(path, "\\\\.\\pipe\\", 9) == 0 ||
                               std::strncmp(path, "//./pipe/", 9) == 0);
  }

  FileKind KindOf(const char* path) override {
    if (IsPipe(path)) return FileKind::kOther;
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool found = StatPath(path, &data);
    if (found && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
    if (IsCharacterDevice(path)) return FileKind::kOther;
    return found ? FileKind::kRegular : FileKind::kMissing;
  }

  bool CreateDirectory(const char* path) override {
    if (path == nullptr) return false;
    std::wstring p = WidePath(path);
    if (p.empty()) return false;
    if (CreateDirectoryW(p.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
  }

  bool RemoveFile(const char* path) override {
    std::wstring p = path != nullptr ? WidePath(path) : std::wstring();
    return !p.empty() && _wremove(p.c_str()) == 0;
  }

  bool RenameFile(const char* from, const char* to) override {
    std::wstring f = from != nullptr ? WidePath(from) : std::wstring();
    std::wstring t = to != nullptr ? WidePath(to) : std::wstring();
    return !f.empty() && !t.empty() && MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }

  bool GetFileSize(const char* path, int64_t* size) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!StatPath(path, &data)) return false;
    *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }

  int OpenFile(const char* path, const FileOpenOptions& options, int* error) override {
    if (path == nullptr || *path == '\0') {
      *error = ENOENT;
      return -1;
    }
    int flags = options.write ? (options.write_only ? _O_WRONLY : _O_RDWR) : _O_RDONLY;
    if (options.create) flags |= _O_CREAT;
    if (options.create && options.exclusive) flags |= _O_EXCL;
    if (options.truncate) flags |= _O_TRUNC;
    if (options.append) flags |= _O_APPEND;
    flags |= options.text ? _O_TEXT : _O_BINARY;
    if (options.sequential) flags |= _O_SEQUENTIAL;
    flags |= _O_NOINHERIT;
    int share = options.deny_write ? _SH_DENYWR : _SH_DENYNO;
    std::wstring wide = WidePath(path);
    if (wide.empty()) {
      *error = ENOENT;
      return -1;
    }
    int fd = _wsopen(wide.c_str(), flags, share, _S_IREAD | _S_IWRITE);
    if (fd == -1) *error = *_errno();
    return fd;
  }

  int64_t ReadFile(int fd, void* buffer, int64_t n, int* error) override {
    char* out = static_cast<char*>(buffer);
    return InChunks(n, error, [&](int64_t at, unsigned chunk) { return _read(fd, out + at, chunk); });
  }

  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override {
    // A descriptor opened read-only fails with EBADF.
    const char* in = static_cast<const char*>(buffer);
    return InChunks(n, error, [&](int64_t at, unsigned chunk) { return _write(fd, in + at, chunk); });
  }

  int64_t SeekFile(int fd, int64_t offset, int origin, int* error) override {
    int64_t position = _lseeki64(fd, offset, origin);
    if (position < 0) *error = *_errno();
    return position;
  }

  bool CloseFile(int fd, int* error) override {
    if (_close(fd) == 0) return true;
    *error = *_errno();
    return false;
  }

  bool SyncFile(int fd, int* error) override {
    if (_commit(fd) == 0) return true;
    *error = *_errno();
    return false;
  }

  int64_t ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n, int* error) override {
    if (path == nullptr || offset < 0 || n < 0) {
      *error = EINVAL;
      return -1;
    }
    // The table file is held open by a descriptor that refuses other
    // writers; this handle only reads and lets every other opener in.
    std::wstring wide = WidePath(path);
    if (wide.empty()) {
      *error = ENOENT;  // as OpenFile: no file has a name that cannot be converted
      return -1;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *error = ErrnoOf(GetLastError());
      return -1;
    }
    if (offset > 0) {
      LARGE_INTEGER distance;
      distance.QuadPart = offset;
      if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
        *error = ErrnoOf(GetLastError());
        CloseHandle(file);
        return -1;
      }
    }
    char* out = static_cast<char*>(buffer);
    int64_t total = 0;
    while (total < n) {
      DWORD chunk = static_cast<DWORD>(std::min(n - total, kMaxChunk));
      DWORD got = 0;
      if (!::ReadFile(file, out + total, chunk, &got, nullptr)) break;
      total += got;
      if (got < chunk) break;  // end of file
    }
    CloseHandle(file);
    return total;
  }

  std::string GetProfileString(const char* file, const char* section, const char* key,
                               const char* default_value) override {
    // A bare file name is looked up where the profile functions keep such
    // files (the Windows folder). The buffer grows until the value fits, so
    // the caller sees the whole value and can refuse one that is too long.
    // A null section or key would list the names instead of looking one up.
    if (file == nullptr || section == nullptr || key == nullptr) return default_value != nullptr ? default_value : "";
    std::vector<char> buffer(1024);
    for (;;) {
      DWORD n = GetPrivateProfileStringA(section, key, default_value, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), file);
      if (n + 1 < buffer.size() || buffer.size() >= (1u << 20)) return std::string(buffer.data(), n);
      buffer.resize(buffer.size() * 4);
    }
  }

  std::string LocalTimeText() override {
    __time64_t now = _time64(nullptr);
    const struct tm* local = _localtime64(&now);
    if (local == nullptr) return std::string();
    const char* text = asctime(local);
    if (text == nullptr) return std::string();
    std::string result(text);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }

  // Windows has no symbolic links that this program makes or expects; the
  // path is used as it is.
  bool GetFileMode(const char* path, int* mode) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!StatPath(path, &data)) return false;
    *mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? _S_IREAD : _S_IREAD | _S_IWRITE;
    return true;
  }

  // The read-only attribute is set by name once the file is closed; a
  // descriptor has nothing to change.
  bool SetFileMode(int fd, int mode) override {
    (void)fd;
    (void)mode;
    return true;
  }

  bool IsWritable(const char* path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return StatPath(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  }

  bool SameFile(const char* a, const char* b) override {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return FileInformation(a, &ia) && FileInformation(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  }

  bool CreateUniqueFolder(const std::string& prefix, std::string* path) override {
    // A random name, created exclusively; the folder inherits the ACL of
    // the user's temporary folder, which only that user may enter.
    for (int attempt = 0; attempt < 100; ++attempt) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%08lx", static_cast<unsigned long>(GetTickCount() * 2654435761u +
                                                                          GetCurrentProcessId() + attempt));
      std::string name = prefix + tag;
      std::wstring wide = WidePath(name.c_str());
      if (wide.empty()) return false;
      if (CreateDirectoryW(wide.c_str(), nullptr)) {
        *path = std::move(name);
        return true;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
  }

  bool RemoveFolder(const char* path) override {
    std::wstring p = path != nullptr ? WidePath(path) : std::wstring();
    return !p.empty() && RemoveDirectoryW(p.c_str()) != 0;
  }

  void SetInterruptHandler(void (*cleanup)()) override {
    interrupt_cleanup = cleanup;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }

  // What the program already printed is flushed first so that it is not
  // lost; the box has no owner window. _exit skips the static destructors:
  // the process ends on the spot.
  [[noreturn]] void FatalExit(const char* message, int status) override {
    std::fflush(stdout);
    std::fflush(stderr);
    MessageBoxA(nullptr, message != nullptr ? message : "", "Kovrant", MB_OK);
    _exit(status);
  }

  // The console shows the system code page, in which the programs' texts
  // are written: they are printed as they are, never converted.
  bool ConsoleReadsUtf8(int stream) override {
    (void)stream;
    return false;
  }

  // The arguments of main() come in the ANSI code page.
  bool CommandLineIsUtf8() override { return GetACP() == CP_UTF8; }

  // Windows has no signal for a closed pipe: such a write already fails.
  void KeepRunningOnClosedPipe() override {}

  const char* TextLineEnd() override { return "\r\n"; }
};

}  // namespace

Env* default_platform_env() {
  static WindowsEnv env;
  return &env;
}

}  // namespace vandrel
