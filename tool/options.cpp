#include "tool/options.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "common/format_text.h"
#include "common/messages.h"

namespace vandrel {
namespace {

// Deeper nesting than this is refused by every engine we write for.
constexpr int kLargestMaxDepth = 1000;

bool parse_depth(std::string_view text, int* depth) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || value < 1 || value > kLargestMaxDepth) return false;
  *depth = value;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, CommandOptions* options, int* taken,
                   std::string* error) {
  CommandOptions parsed;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.substr(0, 2) != "--") break;
    if (arg == "--") {
      ++i;
      break;
    }
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const bool has_value = eq != std::string_view::npos;
    const std::string_view value = has_value ? arg.substr(eq + 1) : std::string_view();
    if (name == "--help" && !has_value) {
      parsed.help = true;
    } else if (name == "--version" && !has_value) {
      parsed.version = true;
    } else if (name == "--form" && has_value) {
      if (value == "flat") {
        parsed.form = StatementForm::kFlat;
      } else if (value == "tree") {
        parsed.form = StatementForm::kTree;
      } else {
        *error = format_text(msg::kMsgBadOptionValue, argv[i]);
        return false;
      }
    } else if (name == "--max-depth" && has_value) {
      if (!parse_depth(value, &parsed.max_depth)) {
        *error = format_text(msg::kMsgBadOptionValue, argv[i]);
        return false;
      }
    } else {
      *error = format_text(msg::kMsgUnknownOption, argv[i]);
      return false;
    }
  }
  *options = parsed;
  *taken = i - 1;
  return true;
}

}  // namespace vandrel
