// The category section of a table file: for each category column a count
// line and one "index,text" line per category. Read from a memory image of
// the file's tail (one bulk read), or through the table file's VMEM when no
// image can be made; written through a large buffer in a few writes.
//
// The reader refuses a section that ends early, a count that cannot fit in
// what is left of the file, and an index outside 0 to n-1 or repeated, so a
// loaded dictionary is always complete.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/alloc.h"
#include "common/messages.h"
#include "common/working_buffer.h"
#include "datasheet/DataSheet.h"
#include "datasheet/FileImage.h"
#include "datasheet/table_file_internal.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"

using table_file::format_text;
using vandrel::Status;

namespace {

constexpr int kFieldBytes = 1024;
// The shortest entry line: one digit, the comma, the line feed.
constexpr int64_t kShortestEntry = 3;
constexpr int64_t kSectionBufferMin = vandrel::working_buffer(4000000);
constexpr int64_t kSectionBufferStep = vandrel::working_buffer(2000000);

// The window through which the section is read from the table file's VMEM
// when no image of it can be made.
constexpr int64_t kWindowBytes = 64 << 10;

bool ends_line(unsigned char stop) { return stop == 0x0A || stop == 0xFF; }

void* alloc_or_die(vandrel::Env* env, size_t bytes) {
  void* p = vandrel::try_alloc(bytes);
  if (p == nullptr) fatal_error(env, msg::kMsgHashMemoryAlloc);
  return p;
}

// What the section parser hands over, column by kept column (k counts
// the kept columns, number columns included).
class SectionVisitor {
 public:
  virtual ~SectionVisitor() = default;
  // Kept column k holds n categories.
  virtual void on_count(int k, int32_t n) = 0;
  // Entry `index` of kept column k: its text.
  virtual void on_text(int k, int32_t index, const char* text) = 0;
};

// The section steps over the section's bytes: kCorrupt when it is damaged,
// else every count and text of the kept columns went to `visitor`, each
// index 0 to n-1 exactly once. Every line ends with its line feed: without
// one a cut text could not be told from a whole one, so a last line that
// lacks it is taken for a file cut short. A table without rows may have no
// section at all: its dictionaries are then empty.
Status parse_section(FieldScanner& reader, const char* path, int32_t rows, const int32_t* selection,
                     const int32_t* types, int file_columns, SectionVisitor& visitor) {
  char field[kFieldBytes];
  auto ended = [&]() {
    return Status::Corrupt(format_text(msg::kMsgTableEndsInside, path, msg::kPieceCategories));
  };
  if (rows == 0 && reader.remaining() == 0) return Status();
  // The count line of file column j; n is checked against what is left.
  auto read_count = [&](int j, int32_t* n) {
    if (!reader.read_field(field, kFieldBytes, FieldMode::kField)) return ended();
    if (!ends_line(reader.last_stop()) || !table_file::parse_int32(field, n) || *n < 0 ||
        *n > reader.remaining() / kShortestEntry) {
      return Status::Corrupt(format_text(msg::kMsgTableCategoryCount, path, j + 1, field));
    }
    return Status();
  };

  std::vector<bool> seen;  // so that a repeated index shows
  int k = 0;
  for (int j = 0; j < file_columns; ++j) {
    const bool keep = selection == nullptr || selection[j] == 1;
    if (types[j] != kCategoryColumn) {
      if (keep) ++k;
      continue;
    }
    int32_t n = 0;
    Status counted = read_count(j, &n);
    if (!counted.ok()) return counted;
    if (!keep) {
      for (int32_t e = 0; e < n; ++e) {
        if (!reader.skip_line()) return ended();
      }
      continue;
    }
    visitor.on_count(k, n);
    seen.assign(static_cast<size_t>(n), false);
    for (int32_t e = 0; e < n; ++e) {
      int32_t index = 0;
      if (!reader.read_field(field, kFieldBytes, FieldMode::kField)) return ended();
      if (reader.last_stop() != 0x2C || !table_file::parse_int32(field, &index) || index < 0 ||
          index >= n) {
        return Status::Corrupt(format_text(msg::kMsgTableCategoryIndex, path, j + 1, field));
      }
      if (seen[static_cast<size_t>(index)]) {
        return Status::Corrupt(format_text(msg::kMsgTableCategoryRepeated, path, j + 1, index));
      }
      seen[static_cast<size_t>(index)] = true;
      if (!reader.read_field(field, kFieldBytes, FieldMode::kLine)) return ended();
      visitor.on_text(k, index, field);
    }
    ++k;
  }
  return Status();
}

// Fills the dictionaries of the sheet's kept columns.
class SheetDictionaries : public SectionVisitor {
 public:
  explicit SheetDictionaries(DataSheet& sheet) : sheet_(sheet) {
    const int kept = sheet.nColumns;
    sheet.pTextPool = static_cast<char*>(alloc_or_die(sheet.env(), static_cast<size_t>(sheet.nPoolCapacity)));
    sheet.ppTextPositions =
        static_cast<int64_t**>(alloc_or_die(sheet.env(), sizeof(int64_t*) * static_cast<size_t>(kept)));
    sheet.pTextPositionCaps =
        static_cast<int32_t*>(alloc_or_die(sheet.env(), sizeof(int32_t) * static_cast<size_t>(kept)));
    sheet.pCategoryCounts =
        static_cast<int32_t*>(alloc_or_die(sheet.env(), sizeof(int32_t) * static_cast<size_t>(kept)));
    sheet.pTextBuffer = static_cast<char*>(alloc_or_die(sheet.env(), kFieldBytes));
    for (int k = 0; k < kept; ++k) {
      sheet.ppTextPositions[k] = nullptr;
      sheet.pTextPositionCaps[k] = 0;
      sheet.pCategoryCounts[k] = 0;
    }
    sheet.nPoolUsed = 0;
  }
  void on_count(int k, int32_t n) override {
    int64_t* positions = static_cast<int64_t*>(alloc_or_die(sheet_.env(), sizeof(int64_t) * static_cast<size_t>(n)));
    std::fill(positions, positions + n, int64_t{-1});
    sheet_.ppTextPositions[k] = positions;
    sheet_.pTextPositionCaps[k] = n;
    sheet_.pCategoryCounts[k] = n;
  }
  void on_text(int k, int32_t index, const char* text) override {
    sheet_.store_text(k, index, text, static_cast<int>(std::strlen(text)) + 1);
  }

 private:
  DataSheet& sheet_;
};

// Only the counts, into one entry per file column.
class CategoryCounts : public SectionVisitor {
 public:
  explicit CategoryCounts(int32_t* counts) : counts_(counts) {}
  void on_count(int k, int32_t n) override { counts_[k] = n; }
  void on_text(int, int32_t, const char*) override {}

 private:
  int32_t* counts_;
};

// The section from a memory image of the file's tail from `offset` (one
// bulk read), or through the file's VMEM from its position, a window at a
// time, when no image can be made (or none is tried: offset -1). Every read
// goes through `env`.
Status scan_section(vandrel::Env* env, VMEM* file, const char* path, int64_t offset, int32_t rows,
                    const int32_t* selection, const int32_t* types, int file_columns, SectionVisitor& visitor) {
  FileImage image(env);
  // Through the open descriptor when there is one: the path may meanwhile
  // name a newer file that another process renamed over it.
  const bool imaged = offset >= 0 && (file != nullptr && file->nDataFd >= 0 ? image.load(file->nDataFd, offset)
                                                                             : image.load(path, offset))
                                         .ok();
  if (imaged) {
    FieldScanner reader(image.data, image.size);
    return parse_section(reader, path, rows, selection, types, file_columns, visitor);
  }
  // Whatever kept the image from being made, the file is read in windows.
  const int64_t position = file->tell();
  const int64_t end = table_file::file_size(file);
  if (end < 0) return Status::IoError(format_text(msg::kMsgTableRead, path));
  std::unique_ptr<char[]> window(new (std::nothrow) char[kWindowBytes]);
  if (window == nullptr) fatal_error(env, msg::kMsgHashMemoryAlloc);
  FieldScanner reader(
      [file](char* into, int64_t room) {
        return file->read(into, static_cast<int32_t>(room)) ? room : int64_t{0};
      },
      end - position, window.get(), kWindowBytes);
  return parse_section(reader, path, rows, selection, types, file_columns, visitor);
}

}  // namespace

namespace table_file {

Status read_category_section(DataSheet& sheet, VMEM* file, const char* path, int64_t offset,
                             const int32_t* selection, const int32_t* file_types, int file_columns) {
  SheetDictionaries dictionaries(sheet);
  return scan_section(sheet.env(), file, path, offset, sheet.nRows, selection, file_types, file_columns, dictionaries);
}

Status read_category_section_via_vmem(DataSheet& sheet, VMEM* file, const int32_t* selection,
                                      const int32_t* file_types, int file_columns) {
  const char* path = file->pDataPath != nullptr ? file->pDataPath : "";
  SheetDictionaries dictionaries(sheet);
  return scan_section(sheet.env(), file, path, -1, sheet.nRows, selection, file_types, file_columns, dictionaries);
}

Status count_categories(VMEM* file, const char* path, int32_t rows, const int32_t* file_types, int file_columns,
                        int32_t* counts) {
  CategoryCounts counted(counts);
  // Nothing is kept: the section passes through a window, never whole.
  return scan_section(file->pEnv, file, path, -1, rows, nullptr, file_types, file_columns, counted);
}

}  // namespace table_file

bool DataSheet::read_category_section(VMEM* file, const char* path, int64_t offset,
                                      const int32_t* selection, const int32_t* file_types,
                                      int file_columns) {
  const vandrel::Status read =
      table_file::read_category_section(*this, file, path, offset, selection, file_types, file_columns);
  if (!read.ok()) sLoadError = read.text();
  return read.ok();
}

bool DataSheet::read_category_section_via_vmem(VMEM* file, const int32_t* selection,
                                               const int32_t* file_types, int file_columns) {
  const vandrel::Status read =
      table_file::read_category_section_via_vmem(*this, file, selection, file_types, file_columns);
  if (!read.ok()) sLoadError = read.text();
  return read.ok();
}

namespace table_file {

bool write_section_to(DataSheet& sheet, const ByteSink& sink) {
  // A tenth of the pool capacity, at least 4,000,000 bytes; less when
  // memory is short, but never below 2,000,000.
  int64_t size = static_cast<int64_t>(sheet.nPoolCapacity * 0.1);
  if (size < kSectionBufferMin) size = kSectionBufferMin;
  char* buffer = nullptr;
  for (; size >= kSectionBufferStep; size -= kSectionBufferStep) {
    buffer = static_cast<char*>(vandrel::try_alloc(static_cast<size_t>(size)));
    if (buffer != nullptr) break;
  }
  if (buffer == nullptr) return false;

  int64_t used = 0;
  bool ok = true;
  // Appends one line of pieces; a line that could never fit the buffer is
  // handed over on its own.
  auto append = [&](const char* head, int64_t head_length, const char* text, int64_t text_length) {
    const int64_t length = head_length + text_length + 1;
    if (used + length >= size) {
      if (used > 0 && !sink(buffer, used)) return false;
      used = 0;
    }
    if (length >= size) {
      return sink(head, head_length) && sink(text, text_length) && sink("\n", 1);
    }
    std::memcpy(buffer + used, head, static_cast<size_t>(head_length));
    used += head_length;
    std::memcpy(buffer + used, text, static_cast<size_t>(text_length));
    used += text_length;
    buffer[used++] = '\n';
    return true;
  };

  char head[32];
  // Spilled texts come back in a 1,024-byte block; the rest stays zero so
  // that such a text always ends inside this buffer.
  char text_buffer[2048] = {};
  for (int i = 0; ok && i < sheet.nColumns; ++i) {
    if (sheet.pColumnTypes[i] != kCategoryColumn) continue;
    const int32_t count = sheet.pCategoryCounts != nullptr ? sheet.pCategoryCounts[i] : 0;
    int length = std::snprintf(head, sizeof head, "%d", count);
    ok = append(head, length, "", 0);
    for (int32_t j = 0; ok && j < count; ++j) {
      const char* text = sheet.get_category_text(i, j, text_buffer);
      const int64_t text_length = text == text_buffer ? static_cast<int64_t>(strnlen(text, 1024))
                                                      : static_cast<int64_t>(std::strlen(text));
      length = std::snprintf(head, sizeof head, "%d,", j);
      ok = append(head, length, text, text_length);
    }
  }
  if (ok && used > 0) ok = sink(buffer, used);
  vandrel::free_buffer(buffer);
  return ok;
}

}  // namespace table_file

bool DataSheet::write_category_section(VMEM* file) {
  return table_file::write_section_to(
      *this, [file](const char* bytes, int64_t n) { return table_file::write_exact(file, bytes, n); });
}
