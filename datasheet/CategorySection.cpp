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

#include "common/alloc.h"
#include "common/messages.h"
#include "common/working_buffer.h"
#include "datasheet/DataSheet.h"
#include "datasheet/FileImage.h"
#include "datasheet/table_file_internal.h"
#include "scratch/VMEM.h"
#include "scratch/fatal.h"

using table_file::format_text;

namespace {

constexpr int kFieldBytes = 1024;
// The shortest entry line: one digit, the comma, the line feed.
constexpr int64_t kShortestEntry = 3;
constexpr int64_t kSectionBufferMin = vandrel::working_buffer(4000000);
constexpr int64_t kSectionBufferStep = vandrel::working_buffer(2000000);

bool ends_line(unsigned char stop) { return stop == 0x0A || stop == 0xFF; }

// The section read through the table file's VMEM, one byte per read. The
// reader knows where the file ends, so that the end of the file is never
// taken for an empty field.
class VmemSectionReader {
 public:
  VmemSectionReader(VMEM* file, int64_t position, int64_t end)
      : file_(file), position_(position), end_(end) {}

  int read_field(char* buffer, int size, int line_mode) {
    int stored = 0;
    for (;;) {
      int c = next();
      if (c < 0) {
        buffer[stored] = '\0';
        return 0;
      }
      if (is_stop(c, line_mode)) {
        buffer[stored] = '\0';
        last_stop_ = static_cast<unsigned char>(c);
        return 1;
      }
      if (stored < size - 1) {
        buffer[stored++] = static_cast<char>(c);
      } else {
        buffer[stored] = '\0';
        // Cut: pass over the rest of the field.
        for (;;) {
          c = next();
          if (c < 0) return 0;
          if (is_stop(c, line_mode)) {
            last_stop_ = static_cast<unsigned char>(c);
            return 1;
          }
        }
      }
    }
  }

  int skip_line() {
    for (;;) {
      int c = next();
      if (c < 0) return 0;
      if (ends_line(static_cast<unsigned char>(c))) {
        last_stop_ = static_cast<unsigned char>(c);
        return 1;
      }
    }
  }

  unsigned char last_stop() const { return last_stop_; }
  int64_t remaining() const { return position_ < end_ ? end_ - position_ : 0; }

 private:
  static bool is_stop(int c, int line_mode) { return c == 0x0A || c == 0xFF || (!line_mode && c == 0x2C); }

  int next() {
    if (position_ >= end_) return -1;
    unsigned char byte;
    if (!file_->read(&byte, 1)) {
      position_ = end_;
      return -1;
    }
    ++position_;
    return byte;
  }

  VMEM* file_;
  int64_t position_;
  int64_t end_;
  unsigned char last_stop_ = 0;
};

void* alloc_or_die(size_t bytes) {
  void* p = vandrel::try_alloc(bytes);
  if (p == nullptr) fatal_error(msg::kMsgHashMemoryAlloc);
  return p;
}

// The section steps over either reader. Fills the dictionaries of the kept
// columns; false (with sheet.sLoadError set) when the section is damaged.
template <class Reader>
bool read_section(DataSheet& sheet, Reader& reader, const char* path, const int32_t* selection,
                  const int32_t* types, int file_columns) {
  const int kept = sheet.nColumns;
  sheet.pTextPool = static_cast<char*>(alloc_or_die(static_cast<size_t>(sheet.nPoolCapacity)));
  sheet.ppTextPositions =
      static_cast<int64_t**>(alloc_or_die(sizeof(int64_t*) * static_cast<size_t>(kept)));
  sheet.pTextPositionCaps =
      static_cast<int32_t*>(alloc_or_die(sizeof(int32_t) * static_cast<size_t>(kept)));
  sheet.pCategoryCounts = static_cast<int32_t*>(alloc_or_die(sizeof(int32_t) * static_cast<size_t>(kept)));
  sheet.pTextBuffer = static_cast<char*>(alloc_or_die(kFieldBytes));
  for (int k = 0; k < kept; ++k) {
    sheet.ppTextPositions[k] = nullptr;
    sheet.pTextPositionCaps[k] = 0;
    sheet.pCategoryCounts[k] = 0;
  }
  sheet.nPoolUsed = 0;

  char field[kFieldBytes];
  auto ended = [&]() {
    sheet.sLoadError = format_text(msg::kMsgTableEndsInside, path, msg::kPieceCategories);
    return false;
  };
  // The count line of file column j; n is checked against what is left.
  auto read_count = [&](int j, int32_t* n) {
    if (!reader.read_field(field, kFieldBytes, 0)) return ended();
    if (!ends_line(reader.last_stop()) || !table_file::parse_int32(field, n) || *n < 0 ||
        *n > reader.remaining() / kShortestEntry) {
      sheet.sLoadError = format_text(msg::kMsgTableCategoryCount, path, j + 1, field);
      return false;
    }
    return true;
  };

  int k = 0;
  for (int j = 0; j < file_columns; ++j) {
    const bool keep = selection == nullptr || selection[j] == 1;
    if (types[j] != kCategoryColumn) {
      if (keep) ++k;
      continue;
    }
    int32_t n = 0;
    if (!read_count(j, &n)) return false;
    if (!keep) {
      for (int32_t e = 0; e < n; ++e) {
        if (!reader.skip_line()) return ended();
      }
      continue;
    }

    // Every position starts empty, so that a repeated index shows.
    int64_t* positions = static_cast<int64_t*>(alloc_or_die(sizeof(int64_t) * static_cast<size_t>(n)));
    std::fill(positions, positions + n, int64_t{-1});
    sheet.ppTextPositions[k] = positions;
    sheet.pTextPositionCaps[k] = n;
    sheet.pCategoryCounts[k] = n;
    for (int32_t e = 0; e < n; ++e) {
      int32_t index = 0;
      if (!reader.read_field(field, kFieldBytes, 0)) return ended();
      if (reader.last_stop() != 0x2C || !table_file::parse_int32(field, &index) || index < 0 ||
          index >= n) {
        sheet.sLoadError = format_text(msg::kMsgTableCategoryIndex, path, j + 1, field);
        return false;
      }
      if (positions[index] != -1) {
        sheet.sLoadError = format_text(msg::kMsgTableCategoryRepeated, path, j + 1, index);
        return false;
      }
      if (!reader.read_field(field, kFieldBytes, 1)) return ended();
      sheet.store_text(k, index, field, static_cast<int>(std::strlen(field)) + 1);
    }
    ++k;
  }
  return true;
}

}  // namespace

bool DataSheet::read_category_section(VMEM* file, const char* path, int64_t offset,
                                      const int32_t* selection, const int32_t* file_types,
                                      int file_columns) {
  FileImage image;
  // Through the open descriptor when there is one: the path may meanwhile
  // name a newer file that another process renamed over it.
  const int loaded = file != nullptr && file->nDataFd >= 0 ? image.load(file->nDataFd, offset)
                                                           : image.load(path, offset);
  if (loaded != 0) {
    return read_category_section_via_vmem(file, selection, file_types, file_columns);
  }
  return read_section(*this, image, path, selection, file_types, file_columns);
}

bool DataSheet::read_category_section_via_vmem(VMEM* file, const int32_t* selection,
                                               const int32_t* file_types, int file_columns) {
  const char* path = file->pDataPath != nullptr ? file->pDataPath : "";
  const int64_t position = file->tell();
  int64_t end = -1;
  if (position >= 0 && file->seek(0, 2)) end = file->tell();
  if (end < 0 || !file->seek(position, 0)) {
    sLoadError = format_text(msg::kMsgTableRead, path);
    return false;
  }
  VmemSectionReader reader(file, position, end);
  return read_section(*this, reader, path, selection, file_types, file_columns);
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
  return table_file::write_section_to(*this, [file](const char* bytes, int64_t n) {
    while (n > 0) {
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, 1 << 30));
      if (!file->write(bytes, piece)) return false;
      bytes += piece;
      n -= piece;
    }
    return true;
  });
}
