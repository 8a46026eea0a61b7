#include "scratch/VMEM.h"

#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "platform/env.h"
#include "scratch/fatal.h"

namespace {

constexpr size_t kPathBytes = 1024;

// The mode words of open. Every open asks for deny-write sharing; text mode
// means nothing on platforms without line-end translation.
bool options_for_mode(const char* mode, vandrel::FileOpenOptions* options) {
  struct Mode {
    const char* word;
    vandrel::FileOpenOptions options;
  };
  static const Mode kModes[] = {
      {"r+b", {.sequential = true, .deny_write = true}},
      {"w+b", {.write = true, .create = true, .sequential = true, .deny_write = true}},
      {"r", {.text = true, .deny_write = true}},
      {"w", {.write = true, .create = true, .text = true, .sequential = true, .deny_write = true}},
      {"wb", {.write = true, .create = true, .truncate = true, .sequential = true, .deny_write = true}},
  };
  if (mode == nullptr) return false;
  for (const Mode& m : kModes) {
    if (std::strcmp(mode, m.word) == 0) {
      *options = m.options;
      return true;
    }
  }
  return false;
}

char* new_path_buffer() { return new char[kPathBytes](); }

// Reads n bytes at the current position of fd; see VMEM::read.
int read_bytes(vandrel::Env* env, int fd, void* buffer, int32_t n) {
  if (n == 0) return 1;  // nothing asked, nothing stored
  if (n < 0 || buffer == nullptr) return 0;
  int error = 0;
  int64_t got = env->ReadFile(fd, buffer, n, &error);
  if (got == 0) {
    static_cast<unsigned char*>(buffer)[0] = kEndOfData;
    return 1;
  }
  return got == n ? 1 : 0;
}

// Writes n bytes at the current position of fd; errors other than a
// descriptor that is not open for writing are fatal, with the message of
// the data file or of the hash file.
int write_bytes(vandrel::Env* env, int fd, const void* buffer, int32_t n, const char* path, bool hash_file) {
  int error = 0;
  int64_t put;
  if (buffer == nullptr || n < 0) {
    put = -1;
    error = EINVAL;
  } else {
    put = env->WriteFile(fd, buffer, n, &error);
  }
  if (put >= 0) return put == n ? 1 : 0;
  if (error == EBADF) return 1;
  if (hash_file) {
    if (error == EINVAL) fatal_error(env, msg::kMsgHashWriteParam, path);
    if (error == ENOSPC) fatal_error(env, msg::kMsgHashWriteNoSpace, path);
    fatal_error(env, msg::kMsgHashWriteOther, path);
  }
  if (error == EINVAL) fatal_error(env, msg::kMsgWriteParam, fd, path);
  if (error == ENOSPC) fatal_error(env, msg::kMsgWriteNoSpace, fd, path);
  fatal_error(env, msg::kMsgWriteOther, fd, path);
}

int seek_fd(vandrel::Env* env, int fd, int64_t position, int origin) {
  int error = 0;
  return env->SeekFile(fd, position, origin, &error) >= 0 ? 1 : 0;
}

// The path shown when a scratch name was refused for its length: the
// scratch folder it would have been in.
std::string refused_name_text(const vandrel::EngineOptions& options) {
  return options.scratch_root.empty() ? std::string() : options.scratch_folder();
}

// Creates one file of a scratch pair into `path`; ends the process with
// `message` when it cannot be made.
int create_or_die(const vandrel::EngineOptions& options, char* path, const char* ext, const char* message) {
  int error = 0;
  int fd = create_scratch_file(options, path, ext, &error);
  if (fd < 0) {
    fatal_error(options.env, message, path[0] != '\0' ? path : refused_name_text(options).c_str(), error);
  }
  return fd;
}

}  // namespace

VMEM::VMEM(const vandrel::EngineOptions& options)
    : pEnv(options.env),
      nDataFd(-1),
      nHashFd(-1),
      pDataPath(new_path_buffer()),
      pHashPath(new_path_buffer()),
      bOwnsFiles(0),
      bOpen(1) {
  nDataFd = create_or_die(options, pDataPath, ".bdt", msg::kMsgScratchCreate);
  // Registered at once, so that a fatal end from here on removes it.
  register_scratch_file(pDataPath, nDataFd);
  nHashFd = create_or_die(options, pHashPath, ".hash", msg::kMsgScratchHashCreate);
  register_scratch_file(pHashPath, nHashFd);
  bOwnsFiles = 1;
}

VMEM::VMEM() : VMEM(vandrel::EngineOptions::FromProcess()) {}

VMEM::VMEM(const char* path) : VMEM(vandrel::EngineOptions::FromProcess().env, path) {}

VMEM::VMEM(vandrel::Env* env, const char* path)
    : pEnv(env),
      nDataFd(-1), nHashFd(-1), pDataPath(new_path_buffer()), pHashPath(nullptr), bOwnsFiles(0), bOpen(0) {
  // A path that does not fit is not cut: the object keeps an empty path,
  // which every open refuses.
  if (path != nullptr && std::strlen(path) < kPathBytes) std::strcpy(pDataPath, path);
}

VMEM::~VMEM() {
  bOpen = 0;
  int error = 0;
  if (nDataFd != -1) {
    if (!pEnv->CloseFile(nDataFd, &error)) fatal_error(pEnv, msg::kMsgScratchClose, pDataPath, error);
    nDataFd = -1;
  }
  if (nHashFd != -1) {
    if (!pEnv->CloseFile(nHashFd, &error)) fatal_error(pEnv, msg::kMsgScratchClose, pHashPath, error);
    nHashFd = -1;
  }
  if (bOwnsFiles == 1) {
    unregister_scratch_file(pDataPath);
    pEnv->RemoveFile(pDataPath);
    delete[] pDataPath;
    pDataPath = nullptr;
    if (pHashPath != nullptr) {
      unregister_scratch_file(pHashPath);
      pEnv->RemoveFile(pHashPath);
      delete[] pHashPath;
      pHashPath = nullptr;
    }
  }
  delete[] pDataPath;
  delete[] pHashPath;
}

int VMEM::open(const char* mode) {
  if (bOpen == 1) return 1;
  vandrel::FileOpenOptions options;
  if (!options_for_mode(mode, &options) || pDataPath[0] == '\0') return 0;
  int error = 0;
  nDataFd = pEnv->OpenFile(pDataPath, options, &error);
  if (nDataFd == -1) return 0;
  if (pHashPath != nullptr) {
    nHashFd = pEnv->OpenFile(pHashPath, options, &error);
    if (nHashFd == -1) {
      // A failed open leaves the object closed, as it found it.
      pEnv->CloseFile(nDataFd, &error);
      nDataFd = -1;
      return 0;
    }
  }
  bOpen = 1;
  return 1;
}

int VMEM::close() {
  bOpen = 0;
  int error = 0;
  if (nHashFd != -1) pEnv->CloseFile(nHashFd, &error);
  bool closed = true;
  if (nDataFd != -1) closed = pEnv->CloseFile(nDataFd, &error);
  nDataFd = -1;
  nHashFd = -1;
  return closed ? 1 : 0;
}

int VMEM::read(void* buffer, int32_t n) { return read_bytes(pEnv, nDataFd, buffer, n); }

int VMEM::read_hash(void* buffer, int32_t n) { return read_bytes(pEnv, nHashFd, buffer, n); }

int VMEM::write(const void* buffer, int32_t n) { return write_bytes(pEnv, nDataFd, buffer, n, pDataPath, false); }

int VMEM::write_hash(const void* buffer, int32_t n) {
  return write_bytes(pEnv, nHashFd, buffer, n, pHashPath != nullptr ? pHashPath : "", true);
}

int VMEM::seek(int64_t position, int origin) { return seek_fd(pEnv, nDataFd, position, origin); }

int VMEM::seek_hash(int64_t position, int origin) { return seek_fd(pEnv, nHashFd, position, origin); }

int64_t VMEM::tell() {
  int error = 0;
  return pEnv->SeekFile(nDataFd, 0, 1, &error);
}

int VMEM::read_line(char* buffer, int32_t max) {
  if (buffer == nullptr) return 0;
  if (max < 0) max = 0;
  for (int32_t i = 0; i < max; ++i) {
    if (!read(buffer + i, 1)) {
      buffer[i] = '\0';
      return 0;
    }
    if (is_field_stop(static_cast<unsigned char>(buffer[i]), FieldMode::kLine)) {
      buffer[i] = '\0';
      return 1;
    }
  }
  buffer[max] = '\0';
  return 1;
}

FieldScanner VMEM::byte_scanner(char* window) {
  // One system read per byte, so that the file stands right after the stop
  // byte; at the end of the file the read delivers the end-of-data byte.
  return FieldScanner([this](char* into, int64_t) { return read(into, 1) ? int64_t{1} : int64_t{0}; },
                      -1, window, 1);
}

int VMEM::skip_line() {
  char window;
  return byte_scanner(&window).skip_line() ? 1 : 0;
}

int VMEM::read_field(char* buffer, int32_t size, FieldMode mode) {
  if (buffer == nullptr || size < 1) return 0;
  char window;
  FieldScanner scanner = byte_scanner(&window);
  // A cut field counts as read even when the file gives out in its rest.
  return scanner.read_field(buffer, size, mode) || scanner.cut() ? 1 : 0;
}

int VMEM::read_hash_at(void* buffer, int64_t position, int32_t n) {
  if (!seek_hash(position, 0)) return 0;
  return read_hash(buffer, n);
}

int VMEM::write_hash_at(const void* buffer, int64_t position, int32_t n) {
  if (!seek_hash(position, 0)) return 0;
  return write_hash(buffer, n);
}

VMEM* new_scratch_file(const vandrel::EngineOptions& options, const char* ext) {
  char name[kPathBytes];
  int error = 0;
  int fd = create_scratch_file(options, name, ext, &error);
  if (fd < 0) {
    fatal_error(options.env, msg::kMsgScratchCreate, name[0] != '\0' ? name : refused_name_text(options).c_str(),
                error);
  }
  VMEM* file = new VMEM(options.env, name);
  file->nDataFd = fd;
  file->bOpen = 1;
  return file;
}
