// The few POSIX calls that the test programs use, for the Windows build of
// the tests only (put in front of every test source by tests/CMakeLists.txt).
// The programs themselves never see this header. Only the C library is used
// here: <windows.h> would rename Env operations such as CreateDirectory.
#pragma once

#include <direct.h>
#include <errno.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Makes a new folder from a name ending in "XXXXXX".
inline char* mkdtemp(char* name) {
  size_t length = strlen(name);
  if (length < 6 || strcmp(name + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static unsigned counter = 0;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned v = static_cast<unsigned>(_getpid()) * 2654435761u ^
                 static_cast<unsigned>(time(nullptr)) ^ (++counter * 40503u);
    for (size_t i = length - 6; i < length; ++i) {
      name[i] = kLetters[v % 36];
      v /= 36;
    }
    if (_mkdir(name) == 0) return name;
    if (errno != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}

// _putenv changes the C library's copy and the process environment that
// the Win32 calls read. An empty value removes the variable there, which the
// programs treat like an empty one.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (name == nullptr || *name == '\0' || strchr(name, '=') != nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (!overwrite && getenv(name) != nullptr) return 0;
  size_t n = strlen(name), v = strlen(value);
  char* entry = static_cast<char*>(malloc(n + v + 2));
  if (entry == nullptr) return -1;
  memcpy(entry, name, n);
  entry[n] = '=';
  memcpy(entry + n + 1, value, v + 1);
  int rc = _putenv(entry);
  free(entry);
  return rc == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return setenv(name, "", 1); }
