#include "kvt/command.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "generator/rule_tree.h"
#include "kvt/csv_export.h"
#include "kvt/csv_import.h"
#include "kvt/help_text.h"
#include "kvt/scratch_folder.h"
#include "kvt/table_header.h"
#include "kvt/table_loading.h"

namespace vandrel::kvt {

namespace {

// Memory argument of every sheet, as the vandrel command gives its sheets.
constexpr int kSheetMemory = 1000;

int fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "kvt %s: %s\n", command, message.c_str());
  return kExitFailure;
}

int usage_error(const char* command, const std::string& message) {
  if (command == nullptr) {
    std::fprintf(stderr, "kvt: %s\nRun \"kvt --help\" for the commands.\n", message.c_str());
  } else {
    std::fprintf(stderr, "kvt %s: %s\nRun \"kvt %s --help\" for its usage.\n", command,
                 message.c_str(), command);
  }
  return kExitUsage;
}

int print_help(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Reads the header of `path`; false after printing what is wrong.
bool read_header(const char* command, const char* path, TableHeader* header) {
  std::string error;
  if (read_table_header(path, header, &error)) return true;
  fail(command, std::string(path) + ": " + error);
  return false;
}

bool prepare_scratch(const char* command) {
  std::string error;
  if (prepare_scratch_folder(&error)) return true;
  fail(command, error);
  return false;
}

int run_info(const char* path) {
  TableHeader header;
  if (!prepare_scratch("info") || !read_header("info", path, &header)) return kExitFailure;
  auto sheet = std::make_unique<DataSheet>(kSheetMemory);
  std::string error;
  if (!load_unchanged(sheet.get(), path, header, nullptr, &error)) return fail("info", error);
  std::string text;
  text += header.layout == TableLayout::kRowMajor ? "layout: row-major\n" : "layout: column-major\n";
  text += "columns: " + std::to_string(sheet->nColumns) + "\n";
  text += "rows: " + std::to_string(sheet->nRows) + "\n";
  for (int c = 0; c < sheet->nColumns; ++c) {
    text += "column " + std::to_string(c) + ": " + sheet->ppColumnNames[c] + ":" +
            type_word(sheet->pColumnTypes[c]);
    if (sheet->pColumnTypes[c] == kCategoryColumn) {
      int32_t count = sheet->pCategoryCounts[c];
      text += " (" + std::to_string(count) + (count == 1 ? " category)" : " categories)");
    }
    text += "\n";
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return fail("info", "cannot write the standard output");
  }
  return kExitSuccess;
}

// The names of a --columns value: split at commas.
void split_names(std::string_view list, std::vector<std::string>* names) {
  for (;;) {
    size_t comma = list.find(',');
    names->emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

int run_dump(const char* path, const std::vector<std::string>* wanted) {
  TableHeader header;
  if (!prepare_scratch("dump") || !read_header("dump", path, &header)) return kExitFailure;
  std::vector<int32_t> selection;
  if (wanted != nullptr) {
    selection.assign(header.columns, 0);
    for (const std::string& name : *wanted) {
      bool found = false;
      for (int32_t c = 0; c < header.columns; ++c) {
        if (header.names[c] == name) {
          selection[c] = 1;
          found = true;
        }
      }
      if (!found) return fail("dump", std::string(path) + ": no column is named \"" + name + "\"");
    }
  }
  auto sheet = std::make_unique<DataSheet>(kSheetMemory);
  std::string error;
  if (!load_unchanged(sheet.get(), path, header, wanted != nullptr ? selection.data() : nullptr,
                      &error)) {
    return fail("dump", error);
  }
  if (!write_csv(sheet.get(), stdout, &error)) return fail("dump", std::string(path) + ": " + error);
  return kExitSuccess;
}

int run_import(const char* csv_path, const char* out_path) {
  if (!prepare_scratch("import")) return kExitFailure;
  std::string error;
  if (!import_csv(csv_path, out_path, &error)) return fail("import", error);
  return kExitSuccess;
}

int run_convert(const char* path) {
  TableHeader header;
  if (!prepare_scratch("convert") || !read_header("convert", path, &header)) return kExitFailure;
  if (header.layout == TableLayout::kRowMajor) {
    std::printf("%s: already in row-major layout; left as it is\n", path);
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  {
    // The engine's load converts the rows and rewrites the file in place.
    auto sheet = std::make_unique<DataSheet>(kSheetMemory);
    if (!sheet->load_file(path)) {
      return fail("convert", sheet->sLoadError.empty()
                                 ? std::string(path) + ": the table engine cannot load the file"
                                 : sheet->sLoadError);
    }
  }
  // The load does not report the rewrite: the file tells.
  TableHeader after;
  std::string error;
  if (!read_table_header(path, &after, &error) || after.layout != TableLayout::kRowMajor) {
    return fail("convert", std::string(path) + ": the file could not be rewritten in row-major layout");
  }
  std::printf("%s: rewritten in row-major layout\n", path);
  return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

int run_tree(const char* path, bool dot) {
  TableHeader header;
  if (!prepare_scratch("tree") || !read_header("tree", path, &header)) return kExitFailure;
  auto sheet = std::make_unique<DataSheet>(kSheetMemory);
  std::string error;
  if (!load_unchanged(sheet.get(), path, header, nullptr, &error)) return fail("tree", error);
  auto generator = std::make_unique<CVandrel>(sheet.get(), "", "", nullptr);
  if (generator->column_count < 5 || generator->rule_count < 1) {
    return fail("tree", std::string(path) + ": not a rule table (five condition columns and at least one rule)");
  }
  auto root = vandrel::tree::recover(*generator, vandrel::tree::depth_cap(0));
  const std::string text = dot ? vandrel::tree::tree_dot(*generator, *root) : vandrel::tree::tree_text(*generator, *root);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return fail("tree", "cannot write the standard output");
  }
  return kExitSuccess;
}

// The arguments of one command: its help flag, its --columns values and
// its operands, in order.
struct Arguments {
  bool help = false;
  bool have_columns = false;
  bool dot = false;
  std::vector<std::string> columns;
  std::vector<const char*> operands;
};

// False after printing a usage error.
bool parse_arguments(const char* command, int argc, char** argv, bool takes_columns,
                     Arguments* args) {
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && is_help(arg)) {
      args->help = true;
    } else if (!options_end && takes_columns && (arg == "--columns" || arg.starts_with("--columns="))) {
      std::string_view value;
      if (arg == "--columns") {
        if (i + 1 >= argc) {
          usage_error(command, "--columns needs a list of column names");
          return false;
        }
        value = argv[++i];
      } else {
        value = arg.substr(std::strlen("--columns="));
      }
      args->have_columns = true;
      split_names(value, &args->columns);
    } else if (!options_end && arg == "--dot" && std::strcmp(command, "tree") == 0) {
      args->dot = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      usage_error(command, "unknown option " + std::string(arg));
      return false;
    } else {
      args->operands.push_back(argv[i]);
    }
  }
  return true;
}

}  // namespace

int run_kvt(int argc, char** argv) {
  if (argc < 2) return usage_error(nullptr, "a command is missing");
  std::string_view command = argv[1];
  if (is_help(command) || command == "help") return print_help(kMainHelp);

  struct Command {
    const char* name;
    const char* help;
    size_t operands;
    const char* operand_words;
  };
  static const Command kCommands[] = {
      {"info", kInfoHelp, 1, "FILE"},
      {"dump", kDumpHelp, 1, "FILE"},
      {"import", kImportHelp, 2, "CSV OUT.kvt"},
      {"convert", kConvertHelp, 1, "FILE"},
      {"tree", kTreeHelp, 1, "FILE"},
  };
  const Command* found = nullptr;
  for (const Command& c : kCommands) {
    if (command == c.name) found = &c;
  }
  if (found == nullptr) return usage_error(nullptr, "unknown command \"" + std::string(command) + "\"");

  Arguments args;
  const bool is_dump = command == "dump";
  if (!parse_arguments(found->name, argc - 2, argv + 2, is_dump, &args)) return kExitUsage;
  if (args.help) return print_help(found->help);
  if (args.operands.size() != found->operands) {
    return usage_error(found->name, std::string("expects ") + found->operand_words);
  }
  if (command == "info") return run_info(args.operands[0]);
  if (is_dump) return run_dump(args.operands[0], args.have_columns ? &args.columns : nullptr);
  if (command == "import") return run_import(args.operands[0], args.operands[1]);
  if (command == "tree") return run_tree(args.operands[0], args.dot);
  return run_convert(args.operands[0]);
}

}  // namespace vandrel::kvt
