// VMEM: the table engine's file object. Either a scratch pair (a .bdt data
// file and a .hash file under <scratch root>/temp/ds, created fresh, removed when
// the object is destroyed) or a handle on one named file, opened and closed
// explicitly with a mode word, that never removes its file.
//
// All access is unbuffered, on descriptors, through the Env it is given. A read
// at the end of a file stores the end-of-data byte 255 in the first byte of
// the buffer and reports success; the line and field readers stop at that
// byte as at a line feed.
#pragma once

#include <cstdint>

#include "platform/engine_options.h"
#include "scratch/field_scanner.h"

// The value a read stores at the end of a file.
inline constexpr unsigned char kEndOfData = 255;

class VMEM {
 public:
  // Scratch pair: names, creates and opens DtStTmp.<n>.bdt and
  // DtStTmp.<n+1>.hash in the options' scratch folder, through their Env;
  // never returns on failure (fatal message).
  explicit VMEM(const vandrel::EngineOptions& options);
  // Plain handle on `path`, reached through `env`; opens nothing. A path of
  // 1,024 bytes or more is kept as unusable: open then fails.
  VMEM(vandrel::Env* env, const char* path);
  // The same with the process's own Env and scratch root
  // (EngineOptions::FromProcess).
  VMEM();
  explicit VMEM(const char* path);
  virtual ~VMEM();

  VMEM(const VMEM&) = delete;
  VMEM& operator=(const VMEM&) = delete;

  // Mode words: "r+b" read only; "w+b" read-write, created when missing,
  // never shortened; "r" read only, text; "w" read-write, text, not
  // shortened; "wb" read-write, truncated. Anything else fails. Returns 1 or 0;
  // an object already open stays as it is (1), a failed open leaves it closed.
  // Every open refuses other writers of the file while it lasts.
  int open(const char* mode);
  int close();

  // 1 when n bytes were read or the file was at its end (buffer[0] is then
  // kEndOfData); 0 for a short read or an error. A request for 0 bytes reads
  // and stores nothing.
  int read(void* buffer, int32_t n);
  int read_hash(void* buffer, int32_t n);
  // 1 when all n bytes were written, or when the file is not open for
  // writing (nothing written); 0 for a short write. Other errors end the
  // process with the write message.
  int write(const void* buffer, int32_t n);
  int write_hash(const void* buffer, int32_t n);
  int seek(int64_t position, int origin);
  int seek_hash(int64_t position, int origin);
  int64_t tell();

  // One line into buffer[0..max], NUL-terminated; stops at 0x0A or 0xFF.
  int read_line(char* buffer, int32_t max);
  int skip_line();
  // One field or one line into `size` bytes (the rule of FieldScanner).
  int read_field(char* buffer, int32_t size, FieldMode mode);

  int read_hash_at(void* buffer, int64_t position, int32_t n);
  int write_hash_at(const void* buffer, int64_t position, int32_t n);

 private:
  // A scanner over this file's bytes from its position, one read per byte.
  FieldScanner byte_scanner(char* window);

 public:

  vandrel::Env* pEnv;
  int32_t nDataFd;
  int32_t nHashFd;
  char* pDataPath;
  char* pHashPath;
  int32_t bOwnsFiles;
  uint8_t bOpen;
};

// The scratch-name counter shared by every scratch file of the process.
extern uint32_t nTempFileStack;

// Writes a fresh scratch file name "<scratch root>/temp/ds/DtStTmp.<n><ext>"
// into `out` (1,024 bytes): the first counter value whose name does not
// exist yet. Never returns when the options have no scratch root. A name
// that would not fit the buffer is refused: `out` is then the empty text,
// which no open accepts.
void get_one_temp_file(const vandrel::EngineOptions& options, char* out, const char* ext);

// Names a fresh scratch file like get_one_temp_file and creates it
// exclusively, read-write, with deny-write sharing; a name that another
// process takes between the test and the creation is skipped like any taken
// name. Returns the open descriptor, its name in `out` (1,024 bytes), or -1
// with the C library's error number in *error (ENAMETOOLONG when the name
// does not fit; `out` is then empty). Never returns when the options have no
// scratch root.
int create_scratch_file(const vandrel::EngineOptions& options, char* out, const char* ext, int* error);

// A scratch file for the table engine's own use (the .trs column-group
// files): created like create_scratch_file and handed back as a
// path-constructed VMEM that is already open read-write at position 0, as
// open("w+b") leaves it. The caller owns the object; deleting it leaves the
// file on disk. Ends the process with the creation message when the file
// cannot be made.
VMEM* new_scratch_file(const vandrel::EngineOptions& options, const char* ext);
