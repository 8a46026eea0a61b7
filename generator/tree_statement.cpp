// The tree form of the statement. A derived table finds, for every row, the
// number of the rule it meets (rule k is k + 1, no rule is rule_count + 1)
// with nested CASE expressions that follow the recovered tree; each output
// column then picks its value from that number with a shallow CASE search
// over the numbers, so a row costs the tree's depth once plus a few
// comparisons per output column, and every condition is written once.
//
// Inside a branch, a comparison that the splits above already decide for
// every row reaching it is left out: the rows on the "then" side of
// "x <= t" have x <= t; those past it have x > t unless x is NULL, so there
// a lower bound is left out only while another comparison on x remains
// (which a NULL fails, as the full condition would). A category group is
// left out where an "is one of" split above admits only its values. The
// open sides (-1e15, 1e15) are always written: the rules apply them to the
// values beyond.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/alloc.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"
#include "generator/CVandrel.h"
#include "generator/rule_tree.h"
#include "generator/sql_text.h"

namespace {

constexpr std::string_view kLeafColumn = "vandrel_leaf";
constexpr std::string_view kRowsAlias = "vandrel_rows";
// Children of each CASE of the output columns' search over rule numbers.
constexpr int32_t kSearchFanOut = 8;

// What the splits above a branch tell about one variable, for the rows that
// reach it.
struct Known {
  double lower = -HUGE_VAL;  // x > lower, unless x is NULL
  double upper = HUGE_VAL;   // x <= upper
  bool not_null = false;
  const vandrel::tree::Node* values = nullptr;  // x is one of its values
};
using Context = std::map<std::string_view, Known>;

bool is_open(double bound) { return std::fabs(bound) >= vandrel::kOpenSide; }

std::string indent_of(int level) { return std::string(6 + 2 * static_cast<size_t>(level - 1), ' '); }

}  // namespace

void CVandrel::write_tree_statement(const std::function<void(std::string_view)>& put, int max_depth) {
  using vandrel::tree::Condition;
  using vandrel::tree::Node;
  const vandrel::sql::Dialect& dialect = this->dialect();
  const int cap = vandrel::tree::depth_cap(max_depth, dialect);
  std::unique_ptr<Node> root = vandrel::tree::recover(*this, cap);

  std::string leaf_column;
  vandrel::sql::append_identifier(&leaf_column, kLeafColumn, dialect);
  const std::string no_rule = std::to_string(rule_count + 1);

  // What of each condition of rule k the context leaves to write.
  struct Part {
    std::string_view variable;
    bool lower = true;  // range: each side written; group: written
    bool upper = true;
  };
  auto parts_of = [&](const std::vector<Condition>& conditions, const Context& context) {
    std::vector<Part> parts(conditions.size());
    for (size_t i = 0; i < conditions.size(); ++i) {
      const Condition& c = conditions[i];
      Part& p = parts[i];
      p.variable = cell(c.first, variable_column);
      auto it = context.find(p.variable);
      if (it == context.end()) continue;
      const Known& known = it->second;
      if (c.category) {
        if (known.values == nullptr) continue;
        bool inside = true;
        for (int32_t v : known.values->value_rows) {
          bool found = false;
          for (int32_t r = c.first; r <= c.last && !found; ++r)
            found = cell(r, category_column) == cell(v, category_column);
          inside = inside && found;
        }
        p.lower = p.upper = !inside;
        continue;
      }
      const double lower = std::strtod(cell(c.first, lower_column).data(), nullptr);
      const double upper = std::strtod(cell(c.first, upper_column).data(), nullptr);
      p.lower = is_open(lower) || known.lower < lower;
      p.upper = is_open(upper) || known.upper > upper;
    }
    // A NULL passes the "else" side of a split: where nothing above rules
    // NULL out, keep one comparison on the variable so that it still fails.
    for (size_t i = 0; i < conditions.size(); ++i) {
      auto it = context.find(parts[i].variable);
      if (it == context.end() || it->second.not_null) continue;
      bool any_kept = false;
      for (size_t j = 0; j < conditions.size(); ++j)
        if (parts[j].variable == parts[i].variable) any_kept = any_kept || parts[j].lower || parts[j].upper;
      if (!any_kept) parts[i].lower = true;
    }
    return parts;
  };
  // Whether the context decides every condition of rule k.
  auto decided = [&](int32_t k, const Context& context) {
    for (const Part& p : parts_of(vandrel::tree::conditions_of(*this, k), context))
      if (p.lower || p.upper) return false;
    return true;
  };
  // The conditions of rule k that the context does not decide, joined by
  // " and "; empty when it decides them all.
  auto residual = [&](int32_t k, const Context& context) {
    const std::vector<Condition> conditions = vandrel::tree::conditions_of(*this, k);
    const std::vector<Part> parts = parts_of(conditions, context);
    std::string text;
    for (size_t i = 0; i < conditions.size(); ++i) {
      const Condition& c = conditions[i];
      const Part& p = parts[i];
      if (!p.lower && !p.upper) continue;
      if (!text.empty()) text.append(" and ");
      if (c.category) {
        if (make_in_list(c.first, c.last, &text) == -2) throw std::bad_alloc();
      } else if (p.lower && p.upper) {
        append_range(&text, c.first);
      } else {
        append_comparison(&text, c.first, p.lower ? lower_column : upper_column);
      }
    }
    return text;
  };

  // The statement is handed over in pieces of about this size.
  constexpr size_t kPiece = size_t{1} << 16;
  std::string text;
  auto flush = [&](bool always) {
    if (text.empty() || (!always && text.size() < kPiece)) return;
    put(text);
    text.clear();
  };

  // The WHEN chain of `node` and the nodes past its splits, at `level`,
  // appended to `text` and handed over as it grows.
  auto chain = [&](auto&& self, const Node* node, Context context, int level) -> void {
    const std::string indent = "\n" + indent_of(level);
    for (const Node* n = node; n != nullptr; n = n->else_side.get()) {
      flush(false);
      if (n->kind == Node::Kind::kRules) {
        for (int32_t k : n->rules) {
          flush(false);
          std::string condition = residual(k, context);
          if (condition.empty()) {
            text.append(indent).append("ELSE ").append(std::to_string(k + 1));
            return;
          }
          text.append(indent).append("WHEN ").append(condition).append(" THEN ").append(std::to_string(k + 1));
        }
        text.append(indent).append("ELSE ").append(no_rule);
        return;
      }
      const std::string_view variable = cell(n->variable_row, variable_column);
      Context then_context = context;
      Known& then_known = then_context[variable];
      then_known.not_null = true;
      text.append(indent).append("WHEN ");
      if (n->kind == Node::Kind::kNumeric) {
        append_comparison(&text, n->threshold_row, upper_column);
        then_known.upper = std::min(then_known.upper, n->threshold);
        Known& else_known = context[variable];
        else_known.lower = std::max(else_known.lower, n->threshold);
      } else {
        if (make_in_list(n->value_rows.data(), static_cast<int32_t>(n->value_rows.size()), &text) == -2)
          throw std::bad_alloc();
        then_known.values = n;
      }
      text.append(" THEN ");
      // A branch whose chain is a bare ELSE (its first rule needs nothing
      // the splits above have not decided) is just its rule number.
      const Node* branch = n->then_side.get();
      if (branch->kind == Node::Kind::kRules && decided(branch->rules[0], then_context)) {
        text.append(std::to_string(branch->rules[0] + 1));
      } else {
        text.append("CASE");
        self(self, branch, std::move(then_context), level + 1);
        text.append("\n").append(indent_of(level + 1)).append("END");
      }
    }
  };

  // The derived table: the target's rows, each with its rule number. It
  // comes last, in the closing clause.
  std::string source;
  source.append("\n  END AS ").append(leaf_column).append("\nFROM ").append(table_name(target_table));
  // Kept apart from the query around it, so that the CASE is not written
  // in place of every mention of the rule number and run once per mention.
  source.append(dialect.derived_table_fence);
  source.append(") ");
  vandrel::sql::append_identifier(&source, kRowsAlias, dialect);

  // The search over rule numbers 1..rule_count: CASE levels of up to
  // kSearchFanOut children, as few levels as the cap allows.
  int32_t fan_out = kSearchFanOut;
  auto levels_for = [&](int32_t f) {
    int levels = 1;
    for (int64_t span = f; span < rule_count; span *= f) ++levels;
    return levels;
  };
  while (levels_for(fan_out) > cap) ++fan_out;
  int64_t top_chunk = 1;
  for (int i = 1; i < levels_for(fan_out); ++i) top_chunk *= fan_out;

  int32_t outputs = 0;
  while (outputs < output_count && output_columns[outputs] > 0 && output_columns[outputs] <= column_count) ++outputs;

  std::string* out = &text;
  append_opening(out);
  out->append("SELECT\n");
  append_kept(out, false);
  for (int32_t n = 0; n < outputs; ++n) {
    const int32_t column = output_columns[n] - 1;
    const int32_t type = output_types[n];
    auto value = [&](int32_t number, std::string* text) {
      append_output_value(text, cell(rule_first[number - 1], column), type, dialect);
    };
    // Rule numbers a..b, in children of `size` numbers each.
    auto search = [&](auto&& self, int32_t a, int32_t b, int64_t size, std::string* text) -> void {
      if (a == b) {
        value(a, text);
        return;
      }
      if (b - a + 1 <= size) {
        self(self, a, b, size / fan_out, text);
        return;
      }
      // Rule numbers one by one: "CASE leaf WHEN n", or "WHEN leaf = n"
      // where the engine's simple CASE cannot be trusted with the values.
      const bool searched = size == 1 && !dialect.simple_case;
      text->append("CASE");
      if (size == 1 && !searched) text->append(" ").append(leaf_column);
      for (int64_t from = a; from <= b; from += size) {
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(b, from + size - 1));
        if (to == b) {
          text->append(" ELSE ");
        } else if (size == 1) {
          text->append(" WHEN ");
          if (searched) text->append(leaf_column).append(" = ");
          text->append(std::to_string(from)).append(" THEN ");
        } else {
          text->append(" WHEN ").append(leaf_column).append(" <= ").append(std::to_string(to)).append(" THEN ");
        }
        self(self, static_cast<int32_t>(from), to, size / fan_out, text);
      }
      text->append(" END");
    };

    append_case_head(out, n, column_names[column]);
    for (int64_t from = 1; from <= rule_count; from += top_chunk) {
      const int32_t to = static_cast<int32_t>(std::min<int64_t>(rule_count, from + top_chunk - 1));
      out->append("      WHEN ").append(leaf_column).append(" <= ").append(std::to_string(to)).append(" THEN ");
      search(search, static_cast<int32_t>(from), to, top_chunk / fan_out, out);
      out->push_back('\n');
      flush(false);
    }
    append_case_tail(out, type, column_names[column]);
  }
  // The closing clause around the derived table, whose CASE is handed over
  // as it is written.
  std::string closing;
  append_closing(&closing, "");
  const size_t source_at = closing.rfind("FROM ") + 5;
  text.append(closing, 0, source_at).append("(SELECT ");
  // The derived table carries the kept columns through.
  append_kept(&text, true);
  text.append("CASE");
  chain(chain, root.get(), Context(), 1);
  text.append(source).append(closing, source_at, std::string::npos);
  flush(true);
}

int32_t CVandrel::write_tree_select(const std::function<void(std::string_view)>& put, int max_depth) {
  return run_guarded([&] {
    // The checks and warnings of the rules, without the flat form's
    // templates; the longest literal counts their category values as the
    // templates would.
    if (const int32_t rc = check_rules(); rc != 0) return rc;
    for (int32_t k = 0; k < rule_count; ++k) {
      for (int32_t r = rule_first[k]; r <= rule_last[k]; ++r) {
        const std::string_view value = cell(r, category_column);
        if (value.size() > figures_.longest_literal) figures_.longest_literal = value.size();
      }
    }
    // Without an output column there is nothing to pick: the flat form.
    if (output_count < 1 || output_columns[0] < 1) return write_select(put);
    // The figures of the size warnings, counted over the whole rule-finding
    // CASE: never fewer than any one nested CASE holds.
    written_terms_ = 0;
    figures_.bytes = 0;
    write_tree_statement(
        [&](std::string_view piece) {
          figures_.bytes += piece.size();
          put(piece);
        },
        max_depth);
    figures_.case_terms = written_terms_ + static_cast<uint64_t>(rule_count) + 1;
    figures_.case_arguments = 2 * static_cast<uint64_t>(rule_count) + 1;
    return 0;
  });
}

int32_t CVandrel::make_tree_select(char** statement, int max_depth) {
  if (statement == nullptr) return -1;
  *statement = nullptr;
  std::string text;
  const int32_t rc = write_tree_select([&](std::string_view piece) { text.append(piece); }, max_depth);
  if (rc != 0) return rc;
  return run_guarded([&] {
    char* block = static_cast<char*>(vandrel::try_alloc(text.size() + 1));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, text.c_str(), text.size() + 1);
    *statement = block;
    return 0;
  });
}
