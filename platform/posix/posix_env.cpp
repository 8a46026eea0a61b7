// The Env of POSIX systems.
//
// Deny-write sharing: POSIX has no share modes, so an open that asks for
// deny-write takes a non-blocking advisory flock(2) on the new descriptor:
// a shared lock when the file is opened read-only, an exclusive lock when it
// is opened for writing. Two readers then coexist, while a writer and any
// other deny-write opener of the same file refuse each other (the open fails
// with EACCES, the error a refused share mode gives). The lock is advisory:
// it binds only openers that ask for it, that is this program's own opens
// in this and in other processes, never unrelated programs. The lock goes
// away with the descriptor.
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/profile_text.h"

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

namespace vandrel {
namespace {

// The cleanup of an interrupted run; set before the handlers are.
void (*volatile interrupt_cleanup)() = nullptr;

void on_interrupt(int signal_number) {
  void (*cleanup)() = interrupt_cleanup;
  if (cleanup != nullptr) cleanup();
  _exit(128 + signal_number);
}

// The most one sendfile call is asked to move: a call may stop early.
constexpr int64_t kSendPiece = int64_t{1} << 30;

// How many links in a row are followed before the chain counts as a loop.
constexpr int kMaxLinks = 40;

// The longest settings file read; anything bigger is not a settings file.
constexpr int64_t kMaxProfileBytes = 1 << 20;

// Whether a character set name means UTF-8 ("UTF-8", "utf8", ...).
bool is_utf8_name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return folded == "utf8";
}

// The character set named by a locale name such as "ja_JP.UTF-8@euro".
std::string_view codeset_of(std::string_view locale) {
  const size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  locale.remove_prefix(dot + 1);
  return locale.substr(0, locale.find('@'));
}

int open_flags(const FileOpenOptions& options) {
  int flags = O_CLOEXEC | (options.write ? (options.write_only ? O_WRONLY : O_RDWR) : O_RDONLY);
  if (options.create) flags |= O_CREAT;
  if (options.create && options.exclusive) flags |= O_EXCL;
  if (options.truncate) flags |= O_TRUNC;
  if (options.append) flags |= O_APPEND;
  return flags;
}

class PosixEnv final : public Env {
 public:
  bool GetVariable(const char* name, std::string* value) override {
    const char* found = name != nullptr ? getenv(name) : nullptr;
    if (found == nullptr || *found == '\0') return false;
    value->assign(found);
    return true;
  }

  bool SetVariable(const char* name, const char* value) override {
    if (name == nullptr) return false;
    if (value == nullptr) return unsetenv(name) == 0;
    return setenv(name, value, 1) == 0;
  }

  bool GetWorkingDirectory(std::string* path) override {
    std::string buffer(256, '\0');
    for (;;) {
      if (getcwd(buffer.data(), buffer.size()) != nullptr) {
        buffer.resize(std::char_traits<char>::length(buffer.c_str()));
        *path = std::move(buffer);
        return true;
      }
      if (errno != ERANGE) return false;
      buffer.resize(buffer.size() * 2);
    }
  }

  bool PathExists(const char* path) override {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0;
  }

  bool IsDirectory(const char* path) override {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool IsPipe(const char* path) override {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }

  FileKind KindOf(const char* path) override {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return FileKind::kMissing;
    if (S_ISREG(st.st_mode)) return FileKind::kRegular;
    return S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
  }

  bool CreateDirectory(const char* path) override {
    if (path == nullptr) return false;
    if (mkdir(path, 0777) == 0) return true;
    return errno == EEXIST && IsDirectory(path);
  }

  bool RemoveFile(const char* path) override { return path != nullptr && unlink(path) == 0; }

  bool RenameFile(const char* from, const char* to) override {
    return from != nullptr && to != nullptr && rename(from, to) == 0;
  }

  bool GetFileSize(const char* path, int64_t* size) override {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    *size = static_cast<int64_t>(st.st_size);
    return true;
  }

  int OpenFile(const char* path, const FileOpenOptions& options, int* error) override {
    if (path == nullptr || *path == '\0') {
      *error = ENOENT;
      return -1;
    }
    int fd;
    do {
      // New files get read and write permission for everyone the umask allows.
      fd = ::open(path, open_flags(options), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    if (options.deny_write) {
      int lock = (options.write ? LOCK_EX : LOCK_SH) | LOCK_NB;
      int rc;
      do {
        rc = flock(fd, lock);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        int saved = errno;
        ::close(fd);
        *error = (saved == EWOULDBLOCK) ? EACCES : saved;
        return -1;
      }
    }
    if (options.sequential) {
      (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return fd;
  }

  int64_t ReadFile(int fd, void* buffer, int64_t n, int* error) override {
    if (n < 0) {
      *error = EINVAL;
      return -1;
    }
    ssize_t got;
    do {
      got = ::read(fd, buffer, static_cast<size_t>(n));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      *error = errno;
      return -1;
    }
    return static_cast<int64_t>(got);
  }

  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override {
    if (n < 0) {
      *error = EINVAL;
      return -1;
    }
    // A regular file takes a write whole unless something is wrong; keep
    // going after a partial write so that a full disk shows as ENOSPC.
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < n) {
      ssize_t put = ::write(fd, p + done, static_cast<size_t>(n - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        *error = errno;
        return -1;
      }
      if (put == 0) break;
      done += put;
    }
    return done;
  }

  int64_t SeekFile(int fd, int64_t offset, int origin, int* error) override {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
      *error = EINVAL;
      return -1;
    }
    off_t at = lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) {
      *error = errno;
      return -1;
    }
    return static_cast<int64_t>(at);
  }

  bool CloseFile(int fd, int* error) override {
    // A close interrupted by a signal has still released the descriptor on
    // Linux, so it is not retried.
    if (::close(fd) != 0 && errno != EINTR) {
      *error = errno;
      return false;
    }
    return true;
  }

  bool SyncFile(int fd, int* error) override {
    if (fsync(fd) == 0) return true;
    *error = errno;
    return false;
  }

  void DiscardBuffer(void* buffer, size_t n) override {
    // Only the whole pages inside the buffer: the pages at its ends may
    // hold other data (an allocator's headers, the next block).
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + n) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }

  void* AllocateLargeBuffer(size_t n) override {
#ifdef MADV_HUGEPAGE
    // The large page of x86-64 and of ARM64 with 4 KB pages. The block is
    // a whole number of them: its last one can be large too.
    constexpr size_t kLargePage = size_t{2} << 20;
    if (n > SIZE_MAX - kLargePage) return nullptr;
    const size_t rounded = (n + kLargePage - 1) & ~(kLargePage - 1);
    void* block = nullptr;
    if (posix_memalign(&block, kLargePage, rounded == 0 ? kLargePage : rounded) != 0) return nullptr;
    // A refusal only leaves the block backed by small pages.
    madvise(block, rounded, MADV_HUGEPAGE);
    return block;
#else
    return std::malloc(n == 0 ? 1 : n);
#endif
  }

  void AdviseLargeBuffer(void* buffer, size_t n) override {
#ifdef MADV_HUGEPAGE
    // madvise wants page boundaries: advise the whole pages inside the
    // buffer. A refusal only leaves the buffer as it was.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + n) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)n;
#endif
  }

  int64_t ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n, int* error) override {
    if (path == nullptr || offset < 0 || n < 0) {
      *error = EINVAL;
      return -1;
    }
    int fd;
    do {
      fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < n) {
      ssize_t got = pread(fd, p + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        *error = errno;
        ::close(fd);
        return done > 0 ? done : -1;
      }
      if (got == 0) break;
      done += got;
    }
    ::close(fd);
    return done;
  }

  int64_t CopyFileToStream(int fd, int64_t offset, int64_t n, int stream, int* error) override {
    if ((stream != 1 && stream != 2) || offset < 0 || n < 0) {
      *error = EINVAL;
      return 0;
    }
#ifdef __linux__
    off_t at = static_cast<off_t>(offset);
    int64_t done = 0;
    *error = 0;
    while (done < n) {
      const ssize_t sent = sendfile(stream, fd, &at, static_cast<size_t>(std::min<int64_t>(n - done, kSendPiece)));
      if (sent < 0) {
        if (errno == EINTR) continue;
        *error = errno;
        break;
      }
      if (sent == 0) break;  // the file ended
      done += sent;
    }
    return done;
#else
    (void)fd;
    *error = ENOSYS;
    return 0;
#endif
  }

  // Settings files live in the folder named by ROOTDIR (the user folder);
  // without it, or when the file cannot be read, every lookup gives the
  // default.
  std::string GetProfileString(const char* file, const char* section, const char* key,
                               const char* default_value) override {
    std::string fallback = default_value != nullptr ? default_value : "";
    std::string folder;
    if (file == nullptr || section == nullptr || key == nullptr || !GetVariable("ROOTDIR", &folder)) {
      return fallback;
    }
    std::string path = folder + "/" + file;
    int64_t size = 0;
    if (!GetFileSize(path.c_str(), &size) || size > kMaxProfileBytes) return fallback;
    std::string text(static_cast<size_t>(size), '\0');
    int error = 0;
    int64_t got = ReadFileAt(path.c_str(), 0, text.data(), size, &error);
    if (got < 0) return fallback;
    text.resize(static_cast<size_t>(got));
    return find_profile_value(text, section, key, fallback);
  }

  std::string LocalTimeText() override {
    time_t now = time(nullptr);
    struct tm local;
    char text[64];
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) return {};
    std::string result(text);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }

  bool ResolveLinks(const char* path, std::string* resolved) override {
    if (path == nullptr || *path == '\0') return false;
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
      struct stat st;
      if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        // Not there (yet) or no link: this is the file.
        *resolved = std::move(current);
        return true;
      }
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
      ssize_t n = readlink(current.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
      target.resize(static_cast<size_t>(n));
      if (target.empty()) return false;
      if (target[0] != '/') {
        // Relative to the folder that holds the link.
        const size_t slash = current.rfind('/');
        target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
      }
      current = std::move(target);
    }
    return false;
  }

  bool GetFileMode(const char* path, int* mode) override {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return false;
    *mode = static_cast<int>(st.st_mode & 07777);
    return true;
  }

  bool SetFileMode(int fd, int mode) override { return fchmod(fd, static_cast<mode_t>(mode)) == 0; }

  bool IsWritable(const char* path) override { return path != nullptr && access(path, W_OK) == 0; }

  bool SameFile(const char* a, const char* b) override {
    struct stat sa, sb;
    if (a == nullptr || b == nullptr || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  bool CreateUniqueFolder(const std::string& prefix, std::string* path) override {
    // mkdtemp makes the folder with mode 0700.
    std::string name = prefix + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return false;
    *path = std::move(name);
    return true;
  }

  bool RemoveFolder(const char* path) override { return path != nullptr && rmdir(path) == 0; }

  void SetInterruptHandler(void (*cleanup)()) override {
    interrupt_cleanup = cleanup;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt;
    sigfillset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      // A signal the parent told us to ignore (a job started in the
      // background by a shell ignores SIGINT) stays ignored.
      struct sigaction before;
      if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      sigaction(signal_number, &action, nullptr);
    }
  }

  bool ConsoleReadsUtf8(int stream) override {
    if (isatty(stream == 2 ? STDERR_FILENO : STDOUT_FILENO) != 1) return false;
    return CommandLineIsUtf8();
  }

  bool CommandLineIsUtf8() override {
    // The user's locale answers for a moment; the program goes on in the
    // locale it had (numbers keep their decimal point, bytes their class).
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (setlocale(LC_CTYPE, "") != nullptr) {
      const bool utf8 = is_utf8_name(nl_langinfo(CODESET));
      setlocale(LC_CTYPE, saved.c_str());
      return utf8;
    }
    // A locale that is named but not installed still tells the terminal's
    // character set: the first of the variables that is set decides.
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      if (GetVariable(variable, &name)) return is_utf8_name(codeset_of(name));
    }
    return false;
  }

  void KeepRunningOnClosedPipe() override {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  }

  // One line on standard error; what the program already printed on
  // standard output is flushed first so that it is not lost. _exit skips
  // the static destructors: the process ends on the spot.
  [[noreturn]] void FatalExit(const char* message, int status) override {
    fflush(stdout);
    fflush(stderr);
    std::string line = "Kovrant: ";
    line += message != nullptr ? message : "";
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t put = ::write(STDERR_FILENO, p, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      p += put;
      left -= static_cast<size_t>(put);
    }
    _exit(status);
  }
};

}  // namespace

Env* default_platform_env() {
  static PosixEnv env;
  return &env;
}

}  // namespace vandrel
