// The platform layer: every service of the operating system that the system
// uses goes through an Env. There is one implementation per operating system
// (platform/posix, platform/windows); the rest of the code never calls the
// operating system itself. Tests wrap the default Env (EnvWrapper) to inject
// faults such as a full disk or a refused open.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vandrel {

// How a descriptor-level file is opened.
struct FileOpenOptions {
  bool write = false;       // read and write access; read only otherwise
  bool create = false;      // create the file when it is missing
  bool exclusive = false;   // with create: fail (EEXIST) when the file exists
  bool truncate = false;    // shorten an existing file to length 0
  bool text = false;        // text translation of line ends (Windows only)
  bool sequential = false;  // sequential-access hint
  bool deny_write = false;  // refuse other writers while the file is open
  bool append = false;      // every write goes to the end of the file
  bool write_only = false;  // with write: no read access (a pipe then waits for its reader)
};

// What a path names, links followed.
enum class FileKind {
  kMissing,
  kRegular,
  kFolder,
  kOther,  // a device, a pipe (FIFO) or a socket: bytes go through, never replaced
};

class Env {
 public:
  virtual ~Env() = default;

  // The Env of this process: the operating system's, unless a test has
  // installed another one.
  static Env* Default();
  // Installs `env` as the default (nullptr restores the operating system's).
  // The caller keeps ownership.
  static void SetDefaultForTesting(Env* env);
  // The operating system's own Env, whatever is installed as the default:
  // for the process-wide services that no component's Env stands in for
  // (the large-page memory behind every allocation).
  static Env* System();

  // Process environment and folders.
  // False when the variable is absent or empty.
  virtual bool GetVariable(const char* name, std::string* value) = 0;
  virtual bool SetVariable(const char* name, const char* value) = 0;
  virtual bool GetWorkingDirectory(std::string* path) = 0;
  // Whether an entry of any kind exists at the path.
  virtual bool PathExists(const char* path) = 0;
  virtual bool IsDirectory(const char* path) = 0;
  // Whether the path names a pipe (a stream that can be read only once).
  virtual bool IsPipe(const char* path) = 0;
  // What the path names. The default asks the three questions above.
  virtual FileKind KindOf(const char* path) {
    if (!PathExists(path)) return FileKind::kMissing;
    if (IsDirectory(path)) return FileKind::kFolder;
    return IsPipe(path) ? FileKind::kOther : FileKind::kRegular;
  }
  // Creates one folder; true when it exists afterwards.
  virtual bool CreateDirectory(const char* path) = 0;
  virtual bool RemoveFile(const char* path) = 0;
  // Renames `from` to `to`, replacing `to` when it exists.
  virtual bool RenameFile(const char* from, const char* to) = 0;
  virtual bool GetFileSize(const char* path, int64_t* size) = 0;

  // Descriptor-level files. Failures return -1 (false) and store the C
  // library's error number (EBADF, EINVAL, ENOSPC, ENOENT, EEXIST, ...) in
  // *error.
  virtual int OpenFile(const char* path, const FileOpenOptions& options, int* error) = 0;
  // Bytes read (0 at the end of the file) or -1.
  virtual int64_t ReadFile(int fd, void* buffer, int64_t n, int* error) = 0;
  // Bytes written or -1.
  virtual int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) = 0;
  // New position or -1; origin 0 from the start, 1 from the current
  // position, 2 from the end.
  virtual int64_t SeekFile(int fd, int64_t offset, int origin, int* error) = 0;
  virtual bool CloseFile(int fd, int* error) = 0;
  // Flushes the file's data to the device.
  virtual bool SyncFile(int fd, int* error) = 0;

  // A block of at least n bytes for a large buffer, released with
  // std::free; nullptr when memory cannot be had. Where the system has
  // large pages, the block starts on one, spans whole ones and is advised
  // to be backed by them, so that filling it takes one page fault per large
  // page instead of one per 4 KB (on a virtual machine a 4 KB fault can
  // cost more than filling the page).
  virtual void* AllocateLargeBuffer(size_t n) { return std::malloc(n == 0 ? 1 : n); }
  // A hint for a large buffer that is about to be filled: back it with
  // large pages where the system offers them, so that filling it does not
  // take one page fault per 4 KB. Changes nothing else; ignored where
  // there is no such thing.
  virtual void AdviseLargeBuffer(void* buffer, size_t n) {
    (void)buffer;
    (void)n;
  }
  // The bytes of `buffer` will not be read again: the whole pages inside it
  // may go back to the system at once (they read as zeros afterwards);
  // bytes of pages it shares with other data keep their values. Ignored
  // where there is no such thing.
  virtual void DiscardBuffer(void* buffer, size_t n) {
    (void)buffer;
    (void)n;
  }

  // The bulk read of a file's tail: opens the file for reading in a way that
  // succeeds while another handle of this process holds it with deny-write
  // sharing, reads up to n bytes from `offset` in one request, closes it.
  // Bytes delivered, or -1 when the file cannot be opened, positioned or
  // read (the error number in *error, EINVAL for a null path or a negative
  // offset or count).
  virtual int64_t ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n,
                             int* error) = 0;
  // The same bulk read through a descriptor this process already holds open:
  // up to n bytes from `offset`, in as many requests as the platform needs,
  // leaving the descriptor's position where it was. Bytes delivered or -1
  // with the error number in *error.
  virtual int64_t ReadDescriptorAt(int fd, int64_t offset, void* buffer, int64_t n, int* error);

  // Writes n bytes of the open file `fd` from `offset` to standard output
  // (stream 1) or standard error (2), as they are, without passing them
  // through a buffer of this process. The bytes written; fewer than n with
  // the error number in *error when it stopped (0 at the end of the file).
  // ENOSYS or EINVAL after 0 bytes: the platform or this pair of files does
  // not allow it, and the caller writes the bytes itself.
  virtual int64_t CopyFileToStream(int fd, int64_t offset, int64_t n, int stream, int* error) {
    (void)fd;
    (void)offset;
    (void)n;
    (void)stream;
    *error = ENOSYS;
    return 0;
  }

  // The settings file: the value of `key` in `section` of the profile file
  // named `file` (a bare name, looked up where this platform keeps such
  // files), or `default_value`. Section and key names ignore case; the
  // value is trimmed.
  virtual std::string GetProfileString(const char* file, const char* section, const char* key,
                                       const char* default_value) = 0;

  // Current local time in the C library's asctime form, without its line
  // feed: 24 characters such as "Wed Dec 16 16:33:03 2026".
  virtual std::string LocalTimeText() = 0;

  // Shows a fatal message (Shift-JIS bytes) to the user under the caption
  // "Kovrant" and ends the process with `status`.
  [[noreturn]] virtual void FatalExit(const char* message, int status) = 0;

  // The console. Whether `stream` (1 standard output, 2 standard error) is
  // a terminal that shows UTF-8: a terminal, and the user's locale (LC_ALL,
  // LC_CTYPE, LANG) names UTF-8 as its character set. The program's own
  // locale is left as it was.
  virtual bool ConsoleReadsUtf8(int stream) {
    (void)stream;
    return false;
  }
  // Whether the program's arguments are UTF-8 texts: the user's locale
  // (LC_ALL, LC_CTYPE, LANG) names UTF-8 as its character set (on Windows,
  // the ANSI code page is UTF-8). A terminal or none.
  virtual bool CommandLineIsUtf8() { return false; }
  // From now on a write to a pipe whose reader has gone fails (EPIPE) and
  // the program goes on, so that it can say so, instead of being ended by
  // the system on the spot.
  virtual void KeepRunningOnClosedPipe() {}
  // The bytes that end a line in this platform's text files: a text file
  // gets them for each line feed of its text.
  virtual const char* TextLineEnd() { return "\n"; }
  // Replacing files. The defaults suit an Env without links or permissions.
  // The file a path finally names: a symbolic link is followed (to its
  // target, and on through links to links), so that a replacement lands on
  // the target and the link stays a link. The path itself when it is no
  // link. False when a link cannot be read or links loop.
  virtual bool ResolveLinks(const char* path, std::string* resolved) {
    resolved->assign(path != nullptr ? path : "");
    return path != nullptr;
  }
  // The permission bits of an existing file (following links).
  virtual bool GetFileMode(const char* path, int* mode) {
    (void)path;
    (void)mode;
    return false;
  }
  virtual bool SetFileMode(int fd, int mode) {
    (void)fd;
    (void)mode;
    return true;
  }
  // Whether this process may write the existing file at `path`.
  virtual bool IsWritable(const char* path) { return PathExists(path); }
  // Whether both paths exist and name one file (through links as well).
  virtual bool SameFile(const char* a, const char* b) {
    (void)a;
    (void)b;
    return false;
  }

  // Folders of one run.
  // Creates a new folder only this user can enter, named `prefix` followed
  // by characters of the system's choosing.
  virtual bool CreateUniqueFolder(const std::string& prefix, std::string* path) {
    (void)prefix;
    (void)path;
    return false;
  }
  // Removes an empty folder.
  virtual bool RemoveFolder(const char* path) {
    (void)path;
    return false;
  }
  // Removes a folder with everything in it.
  virtual bool RemoveFolderTree(const char* path);

  // Interrupts (SIGINT, SIGTERM, SIGHUP; the console's Ctrl+C, Ctrl+Break
  // and close events on Windows): `cleanup` runs, then the process ends
  // with status 128 + the signal number. `cleanup` may only do what a
  // signal handler may (close, unlink, rmdir through this Env).
  virtual void SetInterruptHandler(void (*cleanup)()) { (void)cleanup; }
};

// Forwards every call to another Env; tests derive from it and override what
// they want to break.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  bool GetVariable(const char* name, std::string* value) override {
    return target_->GetVariable(name, value);
  }
  bool SetVariable(const char* name, const char* value) override {
    return target_->SetVariable(name, value);
  }
  bool GetWorkingDirectory(std::string* path) override { return target_->GetWorkingDirectory(path); }
  bool PathExists(const char* path) override { return target_->PathExists(path); }
  bool IsDirectory(const char* path) override { return target_->IsDirectory(path); }
  bool IsPipe(const char* path) override { return target_->IsPipe(path); }
  FileKind KindOf(const char* path) override { return target_->KindOf(path); }
  bool CreateDirectory(const char* path) override { return target_->CreateDirectory(path); }
  bool RemoveFile(const char* path) override { return target_->RemoveFile(path); }
  bool RenameFile(const char* from, const char* to) override { return target_->RenameFile(from, to); }
  bool GetFileSize(const char* path, int64_t* size) override { return target_->GetFileSize(path, size); }
  int OpenFile(const char* path, const FileOpenOptions& options, int* error) override {
    return target_->OpenFile(path, options, error);
  }
  int64_t ReadFile(int fd, void* buffer, int64_t n, int* error) override {
    return target_->ReadFile(fd, buffer, n, error);
  }
  int64_t WriteFile(int fd, const void* buffer, int64_t n, int* error) override {
    return target_->WriteFile(fd, buffer, n, error);
  }
  int64_t SeekFile(int fd, int64_t offset, int origin, int* error) override {
    return target_->SeekFile(fd, offset, origin, error);
  }
  bool CloseFile(int fd, int* error) override { return target_->CloseFile(fd, error); }
  bool SyncFile(int fd, int* error) override { return target_->SyncFile(fd, error); }
  void* AllocateLargeBuffer(size_t n) override { return target_->AllocateLargeBuffer(n); }
  void AdviseLargeBuffer(void* buffer, size_t n) override { target_->AdviseLargeBuffer(buffer, n); }
  void DiscardBuffer(void* buffer, size_t n) override { target_->DiscardBuffer(buffer, n); }
  int64_t ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n, int* error) override {
    return target_->ReadFileAt(path, offset, buffer, n, error);
  }
  int64_t ReadDescriptorAt(int fd, int64_t offset, void* buffer, int64_t n, int* error) override {
    return target_->ReadDescriptorAt(fd, offset, buffer, n, error);
  }
  int64_t CopyFileToStream(int fd, int64_t offset, int64_t n, int stream, int* error) override {
    return target_->CopyFileToStream(fd, offset, n, stream, error);
  }
  std::string GetProfileString(const char* file, const char* section, const char* key,
                               const char* default_value) override {
    return target_->GetProfileString(file, section, key, default_value);
  }
  std::string LocalTimeText() override { return target_->LocalTimeText(); }
  [[noreturn]] void FatalExit(const char* message, int status) override {
    target_->FatalExit(message, status);
    std::_Exit(status);  // not reached: the target ends the process
  }
  bool ConsoleReadsUtf8(int stream) override { return target_->ConsoleReadsUtf8(stream); }
  bool CommandLineIsUtf8() override { return target_->CommandLineIsUtf8(); }
  void KeepRunningOnClosedPipe() override { target_->KeepRunningOnClosedPipe(); }
  const char* TextLineEnd() override { return target_->TextLineEnd(); }
  bool ResolveLinks(const char* path, std::string* resolved) override {
    return target_->ResolveLinks(path, resolved);
  }
  bool GetFileMode(const char* path, int* mode) override { return target_->GetFileMode(path, mode); }
  bool SetFileMode(int fd, int mode) override { return target_->SetFileMode(fd, mode); }
  bool IsWritable(const char* path) override { return target_->IsWritable(path); }
  bool SameFile(const char* a, const char* b) override { return target_->SameFile(a, b); }
  bool CreateUniqueFolder(const std::string& prefix, std::string* path) override {
    return target_->CreateUniqueFolder(prefix, path);
  }
  bool RemoveFolder(const char* path) override { return target_->RemoveFolder(path); }
  bool RemoveFolderTree(const char* path) override { return target_->RemoveFolderTree(path); }
  void SetInterruptHandler(void (*cleanup)()) override { target_->SetInterruptHandler(cleanup); }

 private:
  Env* target_;
};

}  // namespace vandrel
