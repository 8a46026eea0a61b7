/*
 * Builds a table file from a CSV file in two readings. The first checks the header and every
 * record and counts the rows, because the sheet is created for a known number of rows; the second
 * checks again and stores each row. Both readings use a RecordChecker, which takes its first
 * record as the header and holds the later ones against it. The output path is used only at the
 * end, by save_table, so a CSV that is refused leaves an existing table as it was.
 */
#include "kvt/csv_import.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "kvt/csv_reader.h"
#include "kvt/number_text.h"
#include "kvt/table_header.h"
#include "platform/env.h"

namespace vandrel::kvt {

namespace {

// Memory argument of the sheet, as the vandrel command gives its sheets.
constexpr int kSheetMemory = 1000;

// A field as it appears in a message: quoted, long ones shortened.
std::string shown(std::string_view field) {
  // Counted in bytes: a field of 40 is quoted whole, one of 41 loses its last byte and gains the
  // dots.
  constexpr size_t kShown = 40;
  if (field.size() <= kShown) return "\"" + std::string(field) + "\"";
  return "\"" + std::string(field.substr(0, kShown)) + "...\"";
}

// The field index counts from 0 and is printed from 1, so index 0 reads as "field 1".
std::string place(long line, size_t field, const CsvColumn& column) {
  return "line " + std::to_string(line) + ", field " + std::to_string(field + 1) + " (" +
         column.name + ":" + type_word(column.type) + "): ";
}

// One cell checked and turned into its value; *error says what is wrong.
struct Cell {
  // The column's type decides which member is filled. A category cell fills neither; its text is
  // taken from the record when the row is stored.
  int32_t integer = 0;
  double real = 0;
};

// What a numeric column says of a field that it cannot take.
struct NumberWords {
  const char* empty;       // the whole text for an empty field
  const char* range;       // after the field, when it is out of range
  const char* not_number;  // after the field, when it is no number
};
constexpr NumberWords kIntegerWords = {"an empty field, where an integer belongs",
                                       " is out of range for a 32-bit integer", " is not an integer"};
constexpr NumberWords kRealWords = {"an empty field, where a number belongs", " is out of range for a real",
                                    " is not a number (decimal, inf, -inf or nan)"};

// Turns the parser's result into true or a message. *error is written only on failure, so the
// caller's text stays empty for a good number.
bool number_read(NumberError result, const std::string& field, const NumberWords& words, std::string* error) {
  switch (result) {
    case NumberError::kNone: return true;
    case NumberError::kEmpty: *error = words.empty; break;
    case NumberError::kOutOfRange: *error = shown(field) + words.range; break;
    case NumberError::kNotANumber: *error = shown(field) + words.not_number; break;
  }
  return false;
}

bool read_cell(const CsvColumn& column, const std::string& field, Cell* cell, std::string* error) {
  switch (column.type) {
    case kIntegerColumn: return number_read(parse_int(field, &cell->integer), field, kIntegerWords, error);
    case kRealColumn: return number_read(parse_real(field, &cell->real), field, kRealWords, error);
    // Category columns: any text passes that text_problem has nothing to say about, an empty one
    // included.
    default:
      *error = text_problem(field, kMaxCategoryBytes);
      return error->empty();
  }
}

// The checks shared by both readings of the input: the header, then every
// record against it. Holds the columns once the header has been read.
class RecordChecker {
 public:
  // Header or row; false with *error.
  bool check(const CsvRecord& record, std::vector<Cell>* cells, std::string* error) {
    // The flag is set before the header is parsed, so have_header() tells that a first record
    // arrived, not that it was good. A bad header shows in *error.
    if (!have_header_) {
      have_header_ = true;
      return read_header(record, error);
    }
    // The counts must agree before the loop below indexes the fields by column. In a one-column
    // table a record with one empty field passes here and is judged as a cell: accepted for a
    // category, refused for a number.
    if (record.fields.size() != columns_.size()) {
      bool empty_line = record.fields.size() == 1 && record.fields[0].empty();
      *error = "line " + std::to_string(record.line) + ": " +
               (empty_line ? std::string("an empty line")
                           : std::to_string(record.fields.size()) + " fields") +
               ", but the header names " + std::to_string(columns_.size()) + " columns";
      return false;
    }
    // The vector is reused from record to record. Old values do no harm, since every numeric cell
    // is overwritten or the record is refused.
    cells->resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      std::string what;
      if (!read_cell(columns_[i], record.fields[i], &(*cells)[i], &what)) {
        *error = place(record.line, i, columns_[i]) + what;
        return false;
      }
    }
    return true;
  }

  bool have_header() const { return have_header_; }
  const std::vector<CsvColumn>& columns() const { return columns_; }

 private:
  bool read_header(const CsvRecord& record, std::string* error) {
    for (size_t i = 0; i < record.fields.size(); ++i) {
      CsvColumn column;
      if (Status heading = parse_column_heading(record.fields[i], &column); !heading.ok()) {
        *error = "line " + std::to_string(record.line) + ", field " + std::to_string(i + 1) +
                 " of the header: " + heading.text();
        return false;
      }
      columns_.push_back(std::move(column));
    }
    return true;
  }

  bool have_header_ = false;
  std::vector<CsvColumn> columns_;
};

}  // namespace

// Estimates the file size before the engine is asked for anything. The texts of categories are not
// counted, as they are not known here. For id:integer and x:real the header part is 24 + (4+2+1) +
// (4+1+1) = 37 bytes, to which rows times width is added. *made is set only on success.
Status make_import_sheet(const EngineOptions& engine, const std::vector<CsvColumn>& columns, int64_t rows,
                         const std::string& input, std::unique_ptr<DataSheet>* made) {
  int64_t width = 0;
  int64_t header = 8 + 16;
  for (const CsvColumn& column : columns) {
    width += cell_width(column.type);
    header += 4 + static_cast<int64_t>(column.name.size()) + 1;
  }
  // The row count is tested first: it keeps the product within 64 bits and makes the later cast of
  // rows to int exact.
  if (rows > std::numeric_limits<int32_t>::max() ||
      header + rows * width > std::numeric_limits<int32_t>::max()) {
    return Status::TooLarge(input + std::to_string(rows) + " rows of " + std::to_string(width) +
                            " bytes are too many for a table file (below 2 GB)");
  }
  // These pointers lead into the strings of `columns`, which must stay unchanged until
  // create_columns has returned.
  std::vector<const char*> names;
  std::vector<int32_t> types;
  for (const CsvColumn& column : columns) {
    names.push_back(column.name.c_str());
    types.push_back(column.type);
  }
  auto sheet = std::make_unique<DataSheet>(kSheetMemory, engine);
  if (!sheet->create_columns(static_cast<int>(columns.size()), names.data(), types.data(),
                             static_cast<int>(rows))) {
    return Status::TooLarge(input + "the table engine cannot hold " + std::to_string(columns.size()) +
                            " columns and " + std::to_string(rows) + " rows");
  }
  sheet->init_categories();
  *made = std::move(sheet);
  return Status();
}

Status parse_column_heading(std::string_view field, CsvColumn* column) {
  // The last colon separates the type, so a name may hold colons itself: "a:b:real" gives the name
  // "a:b" and the type real.
  size_t colon = field.rfind(':');
  if (colon == std::string_view::npos) {
    return Status::Corrupt(shown(field) + " has no type; write name:category, name:integer or name:real");
  }
  std::string_view word = field.substr(colon + 1);
  if (word == "category") {
    column->type = kCategoryColumn;
  } else if (word == "integer") {
    column->type = kIntegerColumn;
  } else if (word == "real") {
    column->type = kRealColumn;
  } else {
    return Status::Corrupt(shown(field) + " has the unknown type " + shown(word) +
                           "; the types are category, integer and real");
  }
  column->name = std::string(field.substr(0, colon));
  std::string problem = text_problem(column->name, kMaxNameBytes);
  if (!problem.empty()) return Status::Corrupt("the name of " + shown(field) + ": " + problem);
  return Status();
}

// An empty result means that the text can be stored. The limit counts bytes, not characters, and a
// text of exactly max_bytes passes.
std::string text_problem(std::string_view text, size_t max_bytes) {
  // The table file ends its texts at a line feed or byte 0xFF, and the
  // engine takes texts as NUL-terminated strings.
  if (text.find('\n') != std::string_view::npos) {
    return "a line feed, which a table file cannot hold in a text";
  }
  if (text.find('\xFF') != std::string_view::npos) {
    return "byte 0xFF, which a table file cannot hold in a text";
  }
  if (text.find('\0') != std::string_view::npos) {
    return "a NUL byte, which a table file cannot hold in a text";
  }
  if (text.size() > max_bytes) {
    return std::to_string(text.size()) + " bytes, more than the " + std::to_string(max_bytes) +
           " that a table file gives back";
  }
  return "";
}

Status import_csv(const EngineOptions& engine, const char* csv_path, const char* out_path) {
  // The rows are counted in a first reading before a second one stores
  // them, so the input must be a file that can be read twice.
  if (engine.env->IsPipe(csv_path)) {
    return Status::Refused(std::string(csv_path) +
                           ": a pipe cannot be imported (the CSV is read twice); save it to a file first");
  }
  const std::string input = std::string(csv_path) + ": ";
  // First reading: check everything and count the rows.
  RecordChecker first;
  int64_t rows = 0;
  std::vector<Cell> cells;
  std::string problem;
  Status read = read_csv_file(engine.env, csv_path, [&](const CsvRecord& record) {
    // Asked before check(), which sets the flag; afterwards the header would be counted as a row.
    bool header = !first.have_header();
    if (!first.check(record, &cells, &problem)) return false;
    if (!header) ++rows;
    return true;
  });
  if (!read.ok()) return read.with_text(input + read.text());
  // The callback can only answer false to stop the reading; the reason travels in `problem`.
  if (!problem.empty()) return Status::Corrupt(input + problem);
  // No record at all was delivered, so there are no columns to build a sheet from.
  if (!first.have_header()) {
    return Status::Corrupt(input + "the file is empty; its first line names the columns as name:type");
  }
  const std::vector<CsvColumn>& columns = first.columns();
  std::unique_ptr<DataSheet> sheet;
  if (Status made = make_import_sheet(engine, columns, rows, input, &sheet); !made.ok()) return made;

  // Second reading: the checked rows into the sheet.
  RecordChecker second;
  std::vector<char> row_bytes(static_cast<size_t>(sheet->nRowWidth));
  int64_t row = 0;
  read = read_csv_file(engine.env, csv_path, [&](const CsvRecord& record) {
    bool header = !second.have_header();
    if (!second.check(record, &cells, &problem)) return false;
    if (header) return true;
    // The sheet was made for the counted rows. If 3 were counted, a fourth stops the reading here;
    // a file that shrank to 2 is caught after the reading, where row and rows differ.
    if (row >= rows) {
      problem = "the file changed while it was read";
      return false;
    }
    // Clears the previous row's values; category cells stay zero until set_category fills them.
    std::memset(row_bytes.data(), 0, row_bytes.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      char* cell = row_bytes.data() + sheet->pColumnOffsets[i];
      if (columns[i].type == kIntegerColumn) encode_int32(cell, cells[i].integer);
      if (columns[i].type == kRealColumn) encode_double(cell, cells[i].real);
    }
    // The row must be in the sheet before its texts, because set_category addresses a cell by row
    // number.
    if (sheet->add_row(row_bytes.data()) == 0) {
      problem = "line " + std::to_string(record.line) + ": the table engine refused the row";
      return false;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].type != kCategoryColumn) continue;
      // c_str() passes the whole text, as the check has already refused a NUL byte inside it.
      if (sheet->set_category(static_cast<int>(row), static_cast<int>(i),
                              record.fields[i].c_str()) < 0) {
        problem = place(record.line, i, columns[i]) + "the table engine refused the text";
        return false;
      }
    }
    ++row;
    return true;
  });
  if (!read.ok()) return read.with_text(input + read.text());
  if (!problem.empty() || row != rows) {
    return Status::Corrupt(input + (problem.empty() ? "the file changed while it was read" : problem));
  }

  return save_table(sheet.get(), out_path);
}

Status save_table(DataSheet* sheet, const char* out_path) {
  Env* env = sheet->env();
  // Asked before saving, because afterwards a new file could not be told from an old one. After a
  // failed save only a file that was not there before is removed.
  bool existed = env->PathExists(out_path);
  if (!sheet->save_file(out_path)) {
    if (!existed) env->RemoveFile(out_path);
    const std::string text =
        sheet->sLoadError.empty() ? std::string(out_path) + ": cannot write the table file" : sheet->sLoadError;
    // The engine's own status keeps its kind and gets the text; if it reports no error although
    // the save failed, the failure becomes an I/O error.
    return sheet->file_status().ok() ? Status::IoError(text) : sheet->file_status().with_text(text);
  }
  return Status();
}

}  // namespace vandrel::kvt
