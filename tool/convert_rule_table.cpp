#include "tool/convert_rule_table.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "platform/env.h"
#include "tool/drop_guard.h"
#include "tool/sql_file.h"

namespace vandrel {
namespace {

// Row memory of each sheet, in megabytes.
constexpr int kSheetMemory = 1000;
// Fixed text fields of the generator hold this many bytes with their NUL.
constexpr size_t kTextFieldSize = 1024;
// Category texts pass through a buffer of this size.
constexpr size_t kCategoryBufferSize = 1024;

constexpr char kDefaultUserFolder[] = "KVRROOT";
constexpr char kDefaultTableFile[] = "RuleTableKVTFiles/IrisRuleTableLeafOnly.kvt";
constexpr char kDefaultTarget[] = "IrisIn";
constexpr char kDefaultResult[] = "IrisOut";
constexpr char kDefaultStyle[] = "MS";

constexpr char kDropBanner[] = "\n\n------------- drop table ----------------------\n\n";
constexpr char kSelectBanner[] = "\n\n------------- Select ----------------------\n\n";
// The statement reaches the console in pieces of this size.
constexpr size_t kConsolePiece = size_t{1} << 20;

void print_line_of(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
}

// The engine needs <ROOTDIR>/temp/ds for its scratch files; a fresh user
// folder does not have it yet.
bool ensure_scratch_folder(Env* env, const std::string& root, std::string* scratch) {
  const std::string temp = root + "/temp";
  *scratch = temp + "/ds";
  if (env->IsDirectory(scratch->c_str())) return true;
  if (!env->IsDirectory(temp.c_str()) && !env->CreateDirectory(temp.c_str())) return false;
  return env->CreateDirectory(scratch->c_str());
}

// Copies the loaded rule table into the working sheet row by row: numeric
// cells as bytes, category cells as texts interned in the working sheet's
// own dictionaries.
bool copy_rows(DataSheet* loaded, DataSheet* working) {
  if (!working->create_columns(loaded->nColumns, loaded->ppColumnNames, loaded->pColumnTypes,
                               loaded->nRows)) {
    return false;
  }
  working->init_categories();
  std::vector<char> row(static_cast<size_t>(working->nRowWidth));
  char text[kCategoryBufferSize];
  for (int i = 0; i < loaded->nRows; ++i) {
    for (int j = 0; j < loaded->nColumns; ++j) {
      char* cell = row.data() + working->pColumnOffsets[j];
      if (loaded->pColumnTypes[j] == kRealColumn) {
        double value = 0;
        loaded->get_real(i, j, &value);
        encode_double(cell, value);
      } else if (loaded->pColumnTypes[j] == kIntegerColumn) {
        int value = 0;
        loaded->get_int(i, j, &value);
        encode_int32(cell, value);
      } else {
        // Set from its text below; the byte pattern must still be defined.
        encode_int32(cell, 0);
      }
    }
    if (working->add_row(row.data()) == 0) return false;
    for (int j = 0; j < loaded->nColumns; ++j) {
      if (loaded->pColumnTypes[j] != kCategoryColumn) continue;
      int index = 0;
      loaded->get_int(i, j, &index);
      const char* category = loaded->get_category_text(j, index, text);
      if (working->set_category(i, j, category) < 0) return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vandrel

int convert_rule_table(const char* target_table, const char* table_path, const char* result_table,
                       const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill) {
  return convert_rule_table(target_table, table_path, result_table, sql_path, user_path, style,
                            text_fill, real_fill, int_fill, vandrel::CommandOptions());
}

int convert_rule_table(const char* target_table, const char* table_path, const char* result_table,
                       const char* sql_path, const char* user_path, const char* style,
                       const char* text_fill, const char* real_fill, const char* int_fill,
                       const vandrel::CommandOptions& options) {
  using namespace vandrel;
  (void)options;  // the tree form reads it
  Env* env = Env::Default();

  std::string cwd;
  if (!env->GetWorkingDirectory(&cwd)) cwd.clear();

  const std::string root = user_path != nullptr ? user_path : cwd + "/../" + kDefaultUserFolder;
  if (!env->SetVariable("ROOTDIR", root.c_str())) return kConvertRootDirNotSet;

  // Texts that the generator keeps in fixed fields must fit whole; a cut
  // name or fill would silently change the statement.
  for (const char* text : {target_table, result_table, style, text_fill, real_fill, int_fill}) {
    if (text != nullptr && std::strlen(text) >= kTextFieldSize) {
      std::printf(msg::kMsgArgumentTooLong, text);
      return kConvertArgumentTooLong;
    }
  }

  std::string scratch;
  if (!ensure_scratch_folder(env, root, &scratch)) {
    std::printf(msg::kMsgScratchFolderCreate, scratch.c_str());
    return kConvertScratchFolderFailed;
  }

  auto working = std::make_unique<DataSheet>(kSheetMemory);
  auto loaded = std::make_unique<DataSheet>(kSheetMemory);

  const std::string default_table = cwd + "/../../" + kDefaultTableFile;
  const char* path = table_path != nullptr ? table_path : default_table.c_str();
  if (!loaded->load_file(path)) {
    std::printf(msg::kMsgTableLoadFailed, path);
    print_line_of(loaded->sLoadError);
    return kConvertTableNotLoaded;
  }
  if (!copy_rows(loaded.get(), working.get())) {
    std::printf(msg::kMsgTableCopyFailed, path);
    return kConvertTableNotLoaded;
  }
  // Copied: the loaded sheet's rows and texts are not held while the
  // statement is made and written.
  loaded.reset();

  const bool named = target_table != nullptr && result_table != nullptr;
  const char* result = named ? result_table : kDefaultResult;
  auto generator = named ? std::make_unique<CVandrel>(working.get(), target_table, result_table, style)
                         : std::make_unique<CVandrel>(working.get(), kDefaultTarget,
                                                      kDefaultResult, kDefaultStyle);
  std::snprintf(generator->text_fill, sizeof generator->text_fill, "%s", text_fill);
  std::snprintf(generator->real_fill, sizeof generator->real_fill, "%s", real_fill);
  std::snprintf(generator->int_fill, sizeof generator->int_fill, "%s", int_fill);

  // The statement goes into the new SQL file piece by piece as it is made,
  // behind the guard; the file is made with the first piece, so a
  // statement the generator refuses leaves no file behind. The console
  // shows the guard and the statement once the file is in place: the
  // statement is made a second time for it rather than kept whole.
  const std::string guard = make_drop_guard(result);
  SqlFileStream file(sql_path);
  SqlFileStatus opened = SqlFileStatus::kCannotOpen;
  bool begun = false;
  const int code = generator->write_select([&](std::string_view piece) {
    if (!begun) {
      begun = true;
      opened = file.open();
      file.write(guard);
      file.write("\n\n");
    }
    file.write(piece);
  });
  const auto release = [&] {
    // The generator reads its sheet until it is gone; the sheets go after it.
    generator.reset();
    working.reset();
    loaded.reset();
  };

  if (code < 0 || !begun) {
    file.abandon();
    const std::string refusal = generator->error_message();
    release();
    std::fputs(refusal.c_str(), stdout);
    std::printf(msg::kMsgErrorCode, code < 0 ? code : -2);
    return code < 0 ? code : -2;
  }
  file.write("\n\n");
  switch (opened == SqlFileStatus::kWritten ? file.commit() : opened) {
    case SqlFileStatus::kCannotOpen:
      release();
      std::printf("can't open file \"%s\"\n", sql_path != nullptr ? sql_path : "");
      return kConvertSqlFileFailed;
    case SqlFileStatus::kCannotWrite:
      release();
      std::printf(msg::kMsgSqlWriteFailed, sql_path);
      return kConvertSqlFileFailed;
    case SqlFileStatus::kWritten:
      break;
  }

  std::fputs(kDropBanner, stdout);
  std::printf("%s\n", guard.c_str());
  std::fputs(kSelectBanner, stdout);
  std::string shown;
  shown.reserve(kConsolePiece);
  const auto show = [&shown] {
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    shown.clear();
  };
  const int shown_code = generator->write_select([&](std::string_view piece) {
    if (piece.size() > kConsolePiece - shown.size()) show();
    shown.append(piece);
  });
  show();
  release();
  if (shown_code < 0) {
    std::printf(msg::kMsgErrorCode, shown_code);
    return shown_code;
  }
  std::fputc('\n', stdout);
  return code;
}
