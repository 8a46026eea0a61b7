#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "platform/env.h"

namespace vandrel::fuzz {
namespace {

std::string make_root() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vandrel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make the scratch user folder", pattern);
  std::filesystem::create_directories(pattern + "/temp/ds");
  // The engine names its scratch files from ROOTDIR.
  if (!Env::Default()->SetVariable("ROOTDIR", pattern.c_str())) fail("cannot set ROOTDIR");
  return pattern;
}

}  // namespace

const std::string& scratch_root() {
  // Never destroyed: the exit handler that removes the folder runs after
  // the static destructors.
  static const std::string* root = [] {
    auto* made = new std::string(make_root());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_root(), ignored);
    });
    return made;
  }();
  return *root;
}

std::string scratch_path(const char* name) { return scratch_root() + "/" + name; }

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write", path);
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("short write", path);
  std::fclose(f);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int scratch_file_count() {
  int count = 0;
  DIR* dir = opendir((scratch_root() + "/temp/ds").c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(dir);
  return count;
}

std::string picture(DataSheet& sheet) {
  std::string out = std::to_string(sheet.nColumns) + " columns, " + std::to_string(sheet.nRows) + " rows\n";
  char buffer[2048];
  for (int c = 0; c < sheet.nColumns; ++c) {
    out += std::to_string(sheet.pColumnTypes[c]) + " [" + sheet.ppColumnNames[c] + "]";
    if (sheet.pColumnTypes[c] == kCategoryColumn) {
      const int n = sheet.pCategoryCounts[c];
      out += " " + std::to_string(n) + ":";
      for (int i = 0; i < n; ++i) out += " [" + std::string(sheet.get_category_text(c, i, buffer)) + "]";
    }
    out += "\n";
  }
  for (int r = 0; r < sheet.nRows; ++r) {
    for (int c = 0; c < sheet.nColumns; ++c) {
      char cell[8];
      size_t width = 4;
      if (sheet.pColumnTypes[c] == kRealColumn) {
        double v = 0;
        sheet.get_real(r, c, &v);
        encode_double(cell, v);
        width = 8;
      } else {
        int v = 0;
        sheet.get_int(r, c, &v);
        encode_int32(cell, v);
      }
      for (size_t b = 0; b < width; ++b) {
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(cell[b]));
        out += buffer;
      }
      out += ' ';
    }
    out += "\n";
  }
  return out;
}

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace vandrel::fuzz
