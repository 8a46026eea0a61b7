/*
 * Gives the fuzz targets one in-memory file tree per process and the helpers that work on it. The
 * first call to memory_env() builds the tree, installs it as the default Env and sets ROOTDIR; the
 * file helpers all go through that call, so a target may begin with any of them. Files stay in
 * place from one input to the next until something replaces or removes them. picture() turns a
 * loaded sheet into text, and fail() ends the process when a check does not hold.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "fuzz/memory_env.h"
#include "platform/env.h"

namespace vandrel::fuzz {
namespace {

constexpr char kRoot[] = "/fuzz";

}  // namespace

MemoryEnv& memory_env() {
  // Never destroyed: the engine may still reach its Env from the exit
  // handlers that run after the static destructors.
  static MemoryEnv* env = [] {
    auto* made = new MemoryEnv();
    Env::SetDefaultForTesting(made);
    // Parents come first, because CreateDirectory refuses a folder whose parent does not exist
    // yet.
    for (const char* folder : {"/fuzz", "/fuzz/temp", "/fuzz/temp/ds"}) {
      if (!made->CreateDirectory(folder)) fail("cannot make the scratch user folder", folder);
    }
    // The engine names its scratch files from ROOTDIR.
    if (!made->SetVariable("ROOTDIR", kRoot)) fail("cannot set ROOTDIR");
    return made;
  }();
  return *env;
}

const std::string& scratch_root() {
  memory_env();
  static const std::string root = kRoot;
  return root;
}

std::string scratch_path(const char* name) { return scratch_root() + "/" + name; }

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  memory_env().WriteWhole(path, data, size);
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  memory_env().ReadWhole(path, &bytes);
  return bytes;
}

bool file_exists(const std::string& path) { return memory_env().PathExists(path.c_str()); }

int scratch_file_count() { return memory_env().CountEntries(scratch_root() + "/temp/ds"); }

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
        // The bytes are shown instead of a decimal number, which could hide a difference:
        // std::to_string gives 0.000000 for both 0.0 and 1e-7.
        encode_double(cell, v);
        width = 8;
      } else {
        int v = 0;
        sheet.get_int(r, c, &v);
        encode_int32(cell, v);
      }
      for (size_t b = 0; b < width; ++b) {
        // The cast stops sign extension: where char is signed, byte 0x80 would otherwise print as
        // ffffff80, not 80.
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
