/*
 * Turns the command line into a CommandOptions and a list of positional arguments. parse_options
 * sorts the arguments and hands each option to parse_option, which splits it at the first "=" and
 * passes values to the small parsers. The first refusal ends the run over the arguments and goes
 * back to the caller as a Status.
 */
#include "tool/options.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "common/format_text.h"
#include "common/messages.h"
#include "generator/sql_text.h"

namespace vandrel {
namespace {

// Deeper nesting than this is refused by every engine we write for.
constexpr int kLargestMaxDepth = 1000;

bool parse_depth(std::string_view text, int* depth) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12x" leaves p short of end; an
  // empty text or an int overflow sets ec. 1 and 1000 pass, 0 and 1001 do not.
  if (ec != std::errc() || p != end || value < 1 || value > kLargestMaxDepth) return false;
  *depth = value;
  return true;
}

bool parse_form(std::string_view text, StatementForm* form) {
  if (sql::same_name_ignoring_case(text, "flat")) {
    *form = StatementForm::kFlat;
  } else if (sql::same_name_ignoring_case(text, "tree")) {
    *form = StatementForm::kTree;
  } else {
    return false;
  }
  return true;
}

// A list of column names, each one not empty, separated by commas.
bool parse_names(std::string_view text, std::vector<std::string>* names) {
  std::vector<std::string> parsed;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    // This also refuses a trailing comma: "a," yields a, then an empty rest.
    if (name.empty()) return false;
    parsed.emplace_back(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  *names = std::move(parsed);
  return true;
}

// Reads one option into *parsed; refused with the message.
Status parse_option(const char* arg_text, CommandOptions* parsed) {
  const std::string_view arg(arg_text);
  const size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  // "--quiet=" has a value, though an empty one, and so is refused as unknown, as is "--keep"
  // without "=".
  const bool has_value = eq != std::string_view::npos;
  const std::string_view value = has_value ? arg.substr(eq + 1) : std::string_view();
  bool good_value = true;
  if ((name == "--help" || name == "-h") && !has_value) {
    parsed->help = true;
  } else if (name == "--version" && !has_value) {
    parsed->version = true;
  } else if (name == "--quiet" && !has_value) {
    parsed->quiet = true;
  } else if (name == "--select-only" && !has_value) {
    parsed->select_only = true;
  } else if (name == "--quote-names" && !has_value) {
    parsed->quote_names = true;
  } else if (name == "--keep" && has_value) {
    good_value = parse_names(value, &parsed->kept_columns);
  } else if (name == "--sql-encoding" && has_value) {
    if (!parse_sql_encoding(value, &parsed->sql_encoding)) {
      return Status::Refused(format_text(msg::kMsgBadSqlEncoding, arg_text));
    }
  } else if (name == "--form" && has_value) {
    good_value = parse_form(value, &parsed->form);
  } else if (name == "--max-depth" && has_value) {
    good_value = parse_depth(value, &parsed->max_depth);
  } else {
    return Status::Refused(format_text(msg::kMsgUnknownOption, arg_text));
  }
  if (!good_value) return Status::Refused(format_text(msg::kMsgBadOptionValue, arg_text));
  return Status();
}

}  // namespace

Status parse_options(int argc, char** argv, CommandOptions* options, std::vector<char*>* positional) {
  // Results are gathered in locals, so a refusal leaves the caller's options and positional list
  // untouched.
  CommandOptions parsed;
  std::vector<char*> rest;
  if (argc > 0) rest.push_back(argv[0]);
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // A single dash is not enough: "-x" and "-" count as positional.
    if (options_end || (arg.substr(0, 2) != "--" && arg != "-h")) {
      rest.push_back(argv[i]);
    } else if (arg == "--") {
      options_end = true;
    } else if (Status option = parse_option(argv[i], &parsed); !option.ok()) {
      return option;
    }
  }
  *options = parsed;
  *positional = std::move(rest);
  return Status();
}

}  // namespace vandrel
