#include "kvt/command.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/format_text.h"
#include "common/messages.h"
#include "common/typed_names.h"
#include "common/version.h"
#include "common/live_files.h"
#include "common/replacing_file.h"
#include "datasheet/DataSheet.h"
#include "datasheet/table_header.h"
#include "generator/rule_set.h"
#include "generator/rule_tree.h"
#include "kvt/csv_export.h"
#include "kvt/csv_import.h"
#include "kvt/help_text.h"
#include "kvt/model_view.h"
#include "model/model_file.h"
#ifdef VANDREL_HAVE_PMML
#include "kvt/pmml_import.h"
#endif
#include "kvt/scratch_folder.h"
#include "kvt/table_header.h"
#include "kvt/table_loading.h"
#include "platform/env.h"

namespace vandrel::kvt {

namespace {

// Memory argument of every sheet, as the vandrel command gives its sheets.
constexpr int kSheetMemory = 1000;

// Every failure of a command, whatever its kind, in this one place: "kvt
// COMMAND: TEXT" as one line on standard error, and exit status 1. (A
// command line kvt cannot read is a usage error instead.)
int fail(const char* command, const Status& status) {
  std::string text = status.text();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  console_err().write("kvt " + std::string(command) + ": " + text + "\n");
  return kExitFailure;
}

int usage_error(const char* command, const std::string& message) {
  if (command == nullptr) {
    console_err().write("kvt: " + message + "\nRun \"kvt --help\" for the commands.\n");
  } else {
    const std::string name(command);
    console_err().write("kvt " + name + ": " + message + "\nRun \"kvt " + name +
                        " --help\" for its usage.\n");
  }
  return kExitUsage;
}

int print_help(const char* text) {
  console_out().write(text);
  return console_out().flush() ? kExitSuccess : kExitFailure;
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// What a command runs with: the Env of every system call and the scratch
// folder, made by the commands that load tables.
struct Run {
  explicit Run(Env* env) : env(env), scratch(env) {}
  // The table engine's options once the scratch folder is prepared.
  EngineOptions engine() const { return EngineOptions{env, scratch.root()}; }

  Env* env;
  ScratchFolder scratch;
};

// Reads the header of `path`; false after printing what is wrong.
bool read_header(Run& run, const char* command, const char* path, TableHeader* header) {
  const Status read = read_table_header(run.env, path, header);
  if (read.ok()) return true;
  fail(command, read.with_text(std::string(path) + ": " + read.text()));
  return false;
}

bool prepare_scratch(Run& run, const char* command) {
  const Status prepared = run.scratch.prepare();
  if (prepared.ok()) return true;
  fail(command, prepared);
  return false;
}

// A model file (XGBoost JSON or UBJSON, PMML): true with *status set and,
// when it was read, *model filled. False for anything else, which the table
// file reader then reports on.
bool read_model(Run& run, const char* path, model::TreeModel* model, Status* status) {
  model::ModelKind kind = model::ModelKind::kOther;
  Status unreadable;
  if (!model::model_file_kind(run.env, path, &kind, &unreadable)) return false;
  if (kind != model::ModelKind::kXgboostJson && kind != model::ModelKind::kUbjson && kind != model::ModelKind::kPmml) {
    return false;
  }
  *status = model::read_model_file(run.env, path, model);
  return true;
}

int run_info(Run& run, const char* path) {
  model::TreeModel model;
  Status status;
  if (read_model(run, path, &model, &status)) {
    if (!status.ok()) return fail("info", status);
    console_out().write(model_summary(model));
    return console_out().flush() ? kExitSuccess : kExitFailure;
  }
  TableHeader header;
  // The file is only read: no scratch folder, no sheet, no rows or texts
  // kept.
  if (!read_header(run, "info", path, &header)) return kExitFailure;
  table_file::TableFacts facts;
  const vandrel::Status described = table_file::describe_file(run.env, path, &facts);
  if (!described.ok()) return fail("info", described);
  const int32_t* types = facts.header.types.get();
  std::string text;
  text += header.layout == TableLayout::kRowMajor ? "layout: row-major\n" : "layout: column-major\n";
  text += "columns: " + std::to_string(facts.header.columns) + "\n";
  text += "rows: " + std::to_string(facts.header.rows) + "\n";
  for (int c = 0; c < facts.header.columns; ++c) {
    text += "column " + std::to_string(c) + ": " + facts.names[c] + ":" + type_word(types[c]);
    if (types[c] == kCategoryColumn) {
      const int32_t count = facts.category_counts[c];
      text += " (" + std::to_string(count) + (count == 1 ? " category)" : " categories)");
    }
    text += "\n";
  }
  console_out().write(text);
  // A console that cannot take the text is reported when the command ends.
  if (!console_out().flush()) return kExitFailure;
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

// The --columns names as the table keeps them: in Shift-JIS (converted
// from a UTF-8 command line). Refused for a name Shift-JIS cannot hold.
Status typed_columns(Env* env, std::vector<std::string>* names) {
  for (std::string& name : *names) {
    std::string kept;
    unsigned refused = 0;
    if (!typed_text_in_shift_jis(env, name.c_str(), &kept, &refused)) {
      return Status::Refused(format_text(msg::kMsgNotCp932, "--columns", refused));
    }
    name = std::move(kept);
  }
  return Status();
}

int run_dump(Run& run, const char* path, const std::vector<std::string>* wanted) {
  TableHeader header;
  if (!prepare_scratch(run, "dump") || !read_header(run, "dump", path, &header)) return kExitFailure;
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
      if (!found) return fail("dump", Status::NotFound(std::string(path) + ": no column is named \"" + name + "\""));
    }
  }
  auto sheet = std::make_unique<DataSheet>(kSheetMemory, run.engine());
  const Status loaded = load_unchanged(sheet.get(), path, header, wanted != nullptr ? selection.data() : nullptr);
  if (!loaded.ok()) return fail("dump", loaded);
  if (const Status written = write_csv(sheet.get(), console_out()); !written.ok()) {
    if (console_out().failed()) return kExitFailure;  // reported when the command ends
    return fail("dump", written.with_text(std::string(path) + ": " + written.text()));
  }
  return kExitSuccess;
}

// Whether the table file `out_path` may be written from `input` (described
// as `what`): not a folder, and not the input itself under any name (the
// table would replace the file it is made from). False after saying why.
bool output_allowed(Run& run, const char* command, const char* input, const char* out_path, const char* what) {
  if (run.env->KindOf(out_path) == FileKind::kFolder) {
    fail(command, Status::Refused(std::string(out_path) + ": is a folder; give the name of the table file to write"));
    return false;
  }
  if (ReplacingFile::would_replace(run.env, out_path, input)) {
    fail(command, Status::Refused(std::string(out_path) + ": is the " + what + " file itself; choose another name"));
    return false;
  }
  return true;
}

int run_import(Run& run, const char* csv_path, const char* out_path) {
  if (!output_allowed(run, "import", csv_path, out_path, "CSV")) return kExitFailure;
  if (!prepare_scratch(run, "import")) return kExitFailure;
  if (const Status imported = import_csv(run.engine(), csv_path, out_path); !imported.ok()) {
    return fail("import", imported);
  }
  return kExitSuccess;
}

// A tree in PMML; without an XML library in the build the command only
// says so.
int run_import_pmml(Run& run, const char* pmml_path, const char* out_path, const std::string* outputs_list) {
#ifdef VANDREL_HAVE_PMML
  std::vector<PmmlOutput> outputs;
  if (outputs_list != nullptr) {
    // Part of the command line: a usage error.
    if (const Status parsed = parse_pmml_outputs(*outputs_list, &outputs); !parsed.ok()) {
      return usage_error("import-pmml", parsed.text());
    }
  }
  if (!output_allowed(run, "import-pmml", pmml_path, out_path, "PMML")) return kExitFailure;
  if (!prepare_scratch(run, "import-pmml")) return kExitFailure;
  if (const Status imported = import_pmml(run.engine(), pmml_path, out_path, outputs); !imported.ok()) {
    return fail("import-pmml", imported);
  }
  return kExitSuccess;
#else
  (void)pmml_path;
  (void)out_path;
  (void)outputs_list;
  return fail("import-pmml", Status::Unsupported("not available in this build (it was built without an XML library)"));
#endif
}

int run_convert(Run& run, const char* path) {
  TableHeader header;
  if (!prepare_scratch(run, "convert") || !read_header(run, "convert", path, &header)) return kExitFailure;
  if (header.layout == TableLayout::kRowMajor) {
    console_out().write(std::string(path) + ": already in row-major layout; left as it is\n");
    return console_out().flush() ? kExitSuccess : kExitFailure;
  }
  {
    // The engine's load converts the rows and rewrites the file in place.
    auto sheet = std::make_unique<DataSheet>(kSheetMemory, run.engine());
    if (!sheet->load_file(path)) return fail("convert", sheet->file_status().with_text(load_failure(*sheet, path)));
  }
  // The load does not report the rewrite: the file tells.
  TableHeader after;
  if (!read_table_header(run.env, path, &after).ok() || after.layout != TableLayout::kRowMajor) {
    return fail("convert", Status::IoError(std::string(path) + ": the file could not be rewritten in row-major layout"));
  }
  console_out().write(std::string(path) + ": rewritten in row-major layout\n");
  return console_out().flush() ? kExitSuccess : kExitFailure;
}

int run_tree(Run& run, const char* path, bool dot, long tree) {
  model::TreeModel model;
  Status status;
  if (read_model(run, path, &model, &status)) {
    if (!status.ok()) return fail("tree", status);
    if (tree < 0 || static_cast<size_t>(tree) >= model.trees.size()) {
      return fail("tree", Status::NotFound(std::string(path) + ": no tree " + std::to_string(tree) +
                                           " (the model has " + std::to_string(model.trees.size()) +
                                           ", numbered from 0)"));
    }
    const size_t index = static_cast<size_t>(tree);
    console_out().write(dot ? model_tree_dot(model, index) : model_tree_text(model, index));
    return console_out().flush() ? kExitSuccess : kExitFailure;
  }
  if (tree != 0) {
    return fail("tree", Status::Refused(std::string(path) + ": --tree is for model files; a rule table holds one tree"));
  }
  TableHeader header;
  if (!prepare_scratch(run, "tree") || !read_header(run, "tree", path, &header)) return kExitFailure;
  auto sheet = std::make_unique<DataSheet>(kSheetMemory, run.engine());
  if (const Status loaded = load_unchanged(sheet.get(), path, header, nullptr); !loaded.ok()) {
    return fail("tree", loaded);
  }
  // The texts are made as they are asked for: the table is not held twice.
  const vandrel::RuleSet rules(sheet.get(), vandrel::RuleSet::Texts::kOnDemand);
  if (rules.column_count() < 5 || rules.rule_count() < 1) {
    return fail("tree",
                Status::Refused(std::string(path) + ": not a rule table (five condition columns and at least one rule)"));
  }
  // The tree as the default style's statement nests it.
  auto root = vandrel::tree::recover(rules, vandrel::tree::depth_cap(0, vandrel::sql::dialects::kMs));
  const std::string text = dot ? vandrel::tree::tree_dot(rules, *root) : vandrel::tree::tree_text(rules, *root);
  console_out().write(text);
  return console_out().flush() ? kExitSuccess : kExitFailure;
}

// The arguments of one command: its help flag, its --columns values and
// its operands, in order.
struct Arguments {
  bool help = false;
  bool have_columns = false;
  bool dot = false;
  long tree = 0;  // kvt tree --tree N
  std::vector<std::string> columns;
  bool have_outputs = false;
  std::string outputs;
  std::vector<const char*> operands;
};

// False after printing a usage error.
bool parse_arguments(const char* command, int argc, char** argv, bool takes_columns,
                     bool takes_outputs, Arguments* args) {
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
    } else if (!options_end && takes_outputs && (arg == "--outputs" || arg.starts_with("--outputs="))) {
      if (arg == "--outputs") {
        if (i + 1 >= argc) {
          usage_error(command, "--outputs needs a list of outputs");
          return false;
        }
        args->outputs = argv[++i];
      } else {
        args->outputs = std::string(arg.substr(std::strlen("--outputs=")));
      }
      args->have_outputs = true;
    } else if (!options_end && arg == "--dot" && std::strcmp(command, "tree") == 0) {
      args->dot = true;
    } else if (!options_end && (arg == "--tree" || arg.starts_with("--tree=")) && std::strcmp(command, "tree") == 0) {
      std::string_view value;
      if (arg == "--tree") {
        if (i + 1 >= argc) {
          usage_error(command, "--tree needs a tree number");
          return false;
        }
        value = argv[++i];
      } else {
        value = arg.substr(std::strlen("--tree="));
      }
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), args->tree);
      if (value.empty() || ec != std::errc() || end != value.data() + value.size() || args->tree < 0) {
        usage_error(command, "--tree needs a tree number (0, 1, ...)");
        return false;
      }
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      usage_error(command, "unknown option " + std::string(arg));
      return false;
    } else {
      args->operands.push_back(argv[i]);
    }
  }
  return true;
}

int run_command(Env* env, int argc, char** argv) {
  if (argc < 2) return usage_error(nullptr, "a command is missing");
  std::string_view command = argv[1];
  if (is_help(command) || command == "help") return print_help(kMainHelp);
  if (command == "--version") {
    console_out().write(std::string("kvt ") + kVersion + "\n");
    return kExitSuccess;
  }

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
      {"import-pmml", kImportPmmlHelp, 2, "MODEL.pmml OUT.kvt"},
      {"tree", kTreeHelp, 1, "FILE"},
  };
  const Command* found = nullptr;
  for (const Command& c : kCommands) {
    if (command == c.name) found = &c;
  }
  if (found == nullptr) return usage_error(nullptr, "unknown command \"" + std::string(command) + "\"");

  Arguments args;
  const bool is_dump = command == "dump";
  const bool is_pmml = command == "import-pmml";
  if (!parse_arguments(found->name, argc - 2, argv + 2, is_dump, is_pmml, &args)) return kExitUsage;
  if (args.help) return print_help(found->help);
  if (args.operands.size() != found->operands) {
    return usage_error(found->name, std::string("expects ") + found->operand_words);
  }
  Run run(env);
  remove_live_files_on_interrupt(env);
  if (command == "info") return run_info(run, args.operands[0]);
  if (is_dump) {
    if (Status typed = typed_columns(env, &args.columns); !typed.ok()) return fail("dump", typed);
    return run_dump(run, args.operands[0], args.have_columns ? &args.columns : nullptr);
  }
  if (command == "import") return run_import(run, args.operands[0], args.operands[1]);
  if (is_pmml) {
    return run_import_pmml(run, args.operands[0], args.operands[1], args.have_outputs ? &args.outputs : nullptr);
  }
  if (command == "tree") return run_tree(run, args.operands[0], args.dot, args.tree);
  return run_convert(run, args.operands[0]);
}

}  // namespace

int run_kvt(Env* env, int argc, char** argv) {
  begin_console(env);
  // Text that standard output could not take is reported once, here.
  return finish_console(run_command(env, argc, argv), "kvt: cannot write the standard output\n");
}

}  // namespace vandrel::kvt
