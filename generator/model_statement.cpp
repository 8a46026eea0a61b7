#include "generator/model_statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "generator/sql_text.h"

namespace vandrel::sql {

using model::Comparison;
using model::Link;
using model::Node;
using model::Tree;
using model::TreeModel;

namespace {

// The derived tables: the margins, their maximum, their shifted exponents.
constexpr std::string_view kMarginsAlias = "vandrel_margins";
constexpr std::string_view kMaximumAlias = "vandrel_maximum";
constexpr std::string_view kExponentsAlias = "vandrel_exponents";
constexpr std::string_view kDefaultOutput = "prediction";
constexpr std::string_view kProbabilityPrefix = "Prob_";

// A double as the shortest text that reads back as the same double, always
// with an exponent, so that every database takes it for a real number.
std::string number(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return std::string(buffer, result.ptr);
}

// A number the statement computes with, which every engine takes for a
// double.
std::string real(double value, const Dialect& dialect) { return number(value).append(dialect.double_cast); }

// EXP(x) of an x that is never positive: 0 below -700 (exp(-700) is 1e-304,
// and PostgreSQL refuses a result that underflows); NULL stays NULL.
std::string exp_of_negative(const std::string& x, const Dialect& dialect) {
  return "CASE WHEN " + x + " < -7e+02 THEN " + real(0, dialect) + " ELSE EXP(" + x + ") END";
}

// What a leaf stands for in the CASE being written.
using LeafText = std::function<std::string(const Tree&, const Node&)>;

// How an inner node sends a present value: by a condition (`yes` where it
// holds, `no` where its negation holds, both unknown for NULL), or always to
// one child.
struct Split {
  bool by_condition = true;
  std::string holds;
  std::string fails;
  int32_t present_child = model::kNoNode;
};

class TreeWriter {
 public:
  TreeWriter(const TreeModel& model, const Dialect& dialect, int cap, bool plain)
      : model_(model), dialect_(dialect), cap_(cap), plain_(plain) {}

  const Dialect& dialect() const { return dialect_; }

  // The tree's value as an expression: a literal, NULL or a CASE.
  std::string expression(const Tree& tree, const LeafText& leaf) {
    std::string out;
    child(tree, 0, 1, leaf, &out);
    return out;
  }

 private:
  std::string column(const Node& node) const {
    std::string out;
    append_identifier(&out, model_.features[static_cast<size_t>(node.feature)].name, dialect_);
    return out;
  }

  // Category set as IN lists of at most the database's length, joined.
  std::string in_lists(const std::string& x, const Node& node, bool negated) const {
    const auto& set = model_.category_sets[static_cast<size_t>(node.category_set)];
    if (set.empty()) return negated ? x + " IS NOT NULL" : "(" + x + " IS NULL AND " + x + " IS NOT NULL)";
    const size_t limit = dialect_.in_list_limit == 0 ? set.size() : dialect_.in_list_limit;
    std::string out = "(";
    for (size_t from = 0; from < set.size(); from += limit) {
      if (from > 0) out.append(negated ? " AND " : " OR ");
      out.append(x).append(negated ? " NOT IN (" : " IN (");
      for (size_t i = from; i < set.size() && i < from + limit; ++i) {
        if (i > from) out.append(", ");
        out.push_back('\'');
        append_literal_body(&out, set[i], dialect_);
        out.push_back('\'');
      }
      out.push_back(')');
    }
    return out + ")";
  }

  Split split_of(const Node& node) const {
    const std::string x = column(node);
    const std::string t = number(node.threshold);
    auto compare = [&](const char* holds, const char* fails, const std::string& bound) {
      return Split{true, x + holds + bound, x + fails + bound, model::kNoNode};
    };
    switch (node.comparison) {
      case Comparison::kFloat32Less: {
        const double b = plain_ ? node.threshold : float32_lower_bound(node.threshold);
        if (std::isnan(b) || b == -std::numeric_limits<double>::infinity()) return {false, "", "", node.no};
        return compare(" < ", " >= ", number(b));
      }
      case Comparison::kLess: return compare(" < ", " >= ", t);
      case Comparison::kLessOrEqual: return compare(" <= ", " > ", t);
      case Comparison::kGreater: return compare(" > ", " <= ", t);
      case Comparison::kGreaterOrEqual: return compare(" >= ", " < ", t);
      case Comparison::kEqual: return compare(" = ", " <> ", t);
      case Comparison::kNotEqual: return compare(" <> ", " = ", t);
      case Comparison::kIsIn: return {true, in_lists(x, node, false), in_lists(x, node, true), model::kNoNode};
      case Comparison::kIsNotIn: return {true, in_lists(x, node, true), in_lists(x, node, false), model::kNoNode};
      case Comparison::kIsMissing: return {false, "", "", node.no};
      case Comparison::kIsNotMissing:
      case Comparison::kAlways: return {false, "", "", node.yes};
    }
    return {false, "", "", node.no};
  }

  // Node `index` as an expression written at CASE nesting `level`.
  void child(const Tree& tree, int32_t index, int level, const LeafText& leaf, std::string* out) {
    if (index == model::kNoNode) {
      out->append("NULL");
      return;
    }
    const Node& node = tree.nodes[static_cast<size_t>(index)];
    if (node.leaf) {
      out->append(leaf(tree, node));
      return;
    }
    if (level > cap_) return flat(tree, index, leaf, out);
    const Split split = split_of(node);
    const std::string x = column(node);
    const auto branch = [&](const char* when, const std::string& condition, int32_t then, int32_t otherwise) {
      out->append("CASE WHEN ").append(condition).append(" THEN ");
      child(tree, then, level + 1, leaf, out);
      out->append(when);
      child(tree, otherwise, level + 1, leaf, out);
      out->append(" END");
    };
    if (!split.by_condition) {
      if (split.present_child == node.missing) return child(tree, node.missing, level, leaf, out);
      return branch(" ELSE ", x + " IS NULL", node.missing, split.present_child);
    }
    if (node.yes == node.no && node.missing == node.yes) return child(tree, node.yes, level, leaf, out);
    if (node.missing == node.yes) return branch(" ELSE ", split.fails, node.no, node.yes);
    if (node.missing == node.no) return branch(" ELSE ", split.holds, node.yes, node.no);
    out->append("CASE WHEN ").append(x).append(" IS NULL THEN ");
    child(tree, node.missing, level + 1, leaf, out);
    out->append(" WHEN ").append(split.holds).append(" THEN ");
    child(tree, node.yes, level + 1, leaf, out);
    out->append(" ELSE ");
    child(tree, node.no, level + 1, leaf, out);
    out->append(" END");
  }

  // The condition under which a row at `node` goes to `to`; empty when
  // every row does.
  std::string edge(const Node& node, const Split& split, int32_t to) const {
    const std::string x = column(node);
    const bool by_value = split.by_condition ? (node.yes == to && node.no == to) : split.present_child == to;
    const bool by_null = node.missing == to;
    if (by_value && by_null) return "";
    if (by_value) return x + " IS NOT NULL";
    if (!split.by_condition) return x + " IS NULL";
    std::string holds = node.yes == to ? split.holds : split.fails;
    return by_null ? "(" + holds + " OR " + x + " IS NULL)" : holds;
  }

  // Below the nesting cap: one CASE with a WHEN per leaf, the AND of its
  // path's conditions.
  void flat(const Tree& tree, int32_t index, const LeafText& leaf, std::string* out) {
    out->append("CASE");
    std::vector<std::string> path;
    walk(tree, index, leaf, &path, out);
    out->append(" END");
  }

  void walk(const Tree& tree, int32_t index, const LeafText& leaf, std::vector<std::string>* path,
            std::string* out) {
    if (index == model::kNoNode) return;
    const Node& node = tree.nodes[static_cast<size_t>(index)];
    if (node.leaf) {
      if (path->empty()) {
        out->append(" ELSE ").append(leaf(tree, node));
        return;
      }
      out->append(" WHEN ");
      for (size_t i = 0; i < path->size(); ++i) out->append(i > 0 ? " AND " : "").append((*path)[i]);
      out->append(" THEN ").append(leaf(tree, node));
      return;
    }
    const Split split = split_of(node);
    const int32_t children[] = {node.yes, node.no, node.missing};
    for (int i = 0; i < 3; ++i) {
      const int32_t to = children[i];
      if ((i >= 1 && to == children[0]) || (i == 2 && to == children[1])) continue;
      const std::string condition = edge(node, split, to);
      if (!condition.empty()) path->push_back(condition);
      walk(tree, to, leaf, path, out);
      if (!condition.empty()) path->pop_back();
    }
  }

  const TreeModel& model_;
  const Dialect& dialect_;
  int cap_;
  bool plain_;
};

// Terms added left to right in runs of this many, the runs' sums pairwise:
// the expression nests kSumRun + log2(terms / kSumRun) deep, and only the
// pairs take parentheses. A parser keeps a state for every open
// parenthesis around a CASE, not for a chain of +, and SQLite 3.40's stack
// of 100 states overflowed on the parentheses of 300 pairwise-summed trees
// around CASE expressions nested 10 deep.
constexpr size_t kSumRun = 32;

// terms[a..b), their number more than one.
std::string balanced_sum(const std::vector<std::string>& terms, size_t a, size_t b) {
  if (b - a <= kSumRun) {
    std::string out = terms[a];
    for (size_t i = a + 1; i < b; ++i) out.append(" + ").append(terms[i]);
    return out;
  }
  const size_t runs = (b - a + kSumRun - 1) / kSumRun;
  const size_t middle = a + runs / 2 * kSumRun;
  return balanced_sum(terms, a, middle) + " + (" + balanced_sum(terms, middle, b) + ")";
}

// The sum as one operand: in parentheses when it adds.
std::string sum_of(const std::vector<std::string>& terms, const Dialect& dialect) {
  if (terms.empty()) return real(0, dialect);
  if (terms.size() == 1) return terms[0];
  return "(" + balanced_sum(terms, 0, terms.size()) + ")";
}

double total_weight(const TreeModel& model) {
  if (model.combination == model::Combination::kAverage || model.combination == model::Combination::kMajorityVote) {
    return static_cast<double>(model.trees.size());
  }
  double total = 0;
  for (const Tree& tree : model.trees) total += tree.weight;
  return total;
}

// The margins (kSum: one per output slot) or, for the other combinations,
// the value (regression) or one probability per class.
std::vector<std::string> margins(const TreeModel& model, TreeWriter* writer) {
  using model::Combination;
  const Dialect& d = writer->dialect();
  std::vector<std::string> out;
  if (model.combination == Combination::kSum) {
    for (size_t k = 0; k < model.outputs.size(); ++k) {
      std::vector<std::string> terms;
      for (const Tree& tree : model.trees) {
        if (static_cast<size_t>(tree.output) != k) continue;
        terms.push_back(writer->expression(
            tree, [&](const Tree& t, const Node& n) { return real(t.weight * n.value, d); }));
      }
      std::string margin = sum_of(terms, d);
      const model::Output& slot = model.outputs[k];
      if (slot.coefficient != 1) margin = real(slot.coefficient, d) + " * " + margin;
      if (slot.intercept != 0) margin = real(slot.intercept, d) + " + " + margin;
      out.push_back(margin);
    }
    return out;
  }
  const bool weighted = model.combination == Combination::kWeightedAverage ||
                        model.combination == Combination::kWeightedMajorityVote;
  const bool vote = model.combination == Combination::kMajorityVote ||
                    model.combination == Combination::kWeightedMajorityVote;
  const bool classes = model.task == model::Task::kClassification;
  const size_t count = classes ? model.classes.size() : 1;
  const std::string total = real(total_weight(model), d);
  for (size_t k = 0; k < count; ++k) {
    const LeafText leaf = [&](const Tree& t, const Node& n) {
      const double w = weighted ? t.weight : 1;
      if (!classes) return real(w * n.value, d);
      if (vote || n.distribution < 0) return real(static_cast<size_t>(n.value) == k ? w : 0, d);
      return real(w * t.probabilities[static_cast<size_t>(n.distribution) + k], d);
    };
    std::vector<std::string> terms;
    for (const Tree& tree : model.trees) terms.push_back(writer->expression(tree, leaf));
    out.push_back(sum_of(terms, d) + " / " + total);
  }
  return out;
}

std::string indexed(std::string_view stem, size_t k) { return std::string(stem) + std::to_string(k); }

// CASE naming, for the first of `columns` that is no smaller than every
// later one, its `values` entry; NULL when they are.
std::string first_maximum(const std::vector<std::string>& columns, const std::vector<std::string>& values) {
  const size_t n = columns.size();
  if (n == 1) return values[0];
  std::string out = "CASE WHEN " + columns[0] + " IS NULL THEN NULL";
  for (size_t k = 0; k + 1 < n; ++k) {
    out.append(" WHEN ");
    for (size_t j = k + 1; j < n; ++j) out.append(j > k + 1 ? " AND " : "").append(columns[k] + " >= " + columns[j]);
    out.append(" THEN ").append(values[k]);
  }
  return out + " ELSE " + values[n - 1] + " END";
}

// 1 / (1 + exp(-m)), written so that exp never overflows nor underflows:
// beyond 700 either way the double is 1 or within 1e-304 of 0.
std::string logistic(const std::string& m, const Dialect& dialect) {
  return "CASE WHEN " + m + " >= 7e+02 THEN " + real(1, dialect) + " WHEN " + m + " >= 0 THEN 1 / (1 + EXP(-" + m +
         ")) WHEN " + m + " <= -7e+02 THEN " + real(0, dialect) + " ELSE EXP(" + m + ") / (1 + EXP(" + m + ")) END";
}

// A class label that every engine reads as a number and gives back as the
// same text: a whole number of at most 18 digits, without a leading zero
// or plus sign. The labels are written as numbers when all are such, else
// all as texts: a CASE takes one type (PostgreSQL refuses 1 beside 'a'),
// and "1.50", "1e400" or 70 digits would not come back as written.
bool is_plain_whole_number(const std::string& label) {
  const size_t from = !label.empty() && label[0] == '-' ? 1 : 0;
  const size_t digits = label.size() - from;
  if (digits == 0 || digits > 18 || (label[from] == '0' && (digits > 1 || from == 1))) return false;
  return std::all_of(label.begin() + static_cast<std::ptrdiff_t>(from), label.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

struct Output {
  std::string name;
  std::string value;
};

class StatementWriter {
 public:
  StatementWriter(const TreeModel& model, std::string_view target, const StatementStyle& style,
                  const ModelStatementOptions& options)
      : model_(model), source_(target), style_(style), delivery_(options.delivery), kept_(options.kept_columns) {}

  std::string write(std::string_view result, TreeWriter* trees) {
    std::vector<std::string> m = margins(model_, trees);
    const std::string name = model_.target.empty() ? std::string(kDefaultOutput) : model_.target;
    std::vector<Output> outputs;
    if (model_.task == model::Task::kRegression) {
      if (model_.link == Link::kLogistic) {
        outputs.push_back({name, logistic(derive(m, "m"), *style_.dialect)});
      } else {
        outputs.push_back({name, m[0]});
      }
    } else {
      classify(m, name, &outputs);
    }
    std::string out = "SELECT\n";
    for (size_t k = 0; k < kept_.size(); ++k) out.append(k == 0 ? "      " : "  , ").append(kept_[k]).append("\n");
    for (size_t i = 0; i < outputs.size(); ++i) {
      out.append(i == 0 && kept_.empty() ? "      " : "  , ");
      if (style_.into_form) {
        append_identifier(&out, outputs[i].name, *style_.dialect);
        out.append(" = ").append(outputs[i].value).append("\n");
      } else {
        out.append(outputs[i].value).append(" AS ");
        append_identifier(&out, outputs[i].name, *style_.dialect);
        out.append("\n");
      }
    }
    using Delivery = ModelStatementOptions::Delivery;
    if (style_.into_form && delivery_ == Delivery::kSelect) return out + "FROM " + source_ + ";\n";
    if (style_.into_form) return out + "INTO " + std::string(result) + "\n\nFROM " + source_ + ";\n";
    const Dialect& dialect = *style_.dialect;
    if (delivery_ != Delivery::kCreate) return out + "FROM " + source_ + std::string(dialect.statement_end);
    std::string created(dialect.creation_head);
    created.append(result).append(dialect.creation_body).append(out).append("FROM ").append(source_);
    return created.append(dialect.creation_tail).append(dialect.statement_end);
  }

 private:
  // Makes `values` the columns <stem>0, <stem>1, ... of a fenced derived
  // table over the current source; returns the first column's name.
  std::string derive(const std::vector<std::string>& values, std::string_view stem,
                     const std::vector<std::string>& kept = {}) {
    std::string select = "(SELECT ";
    // The target's kept columns pass through every derived table.
    for (const std::string& column : kept_) select.append(column).append(", ");
    for (size_t k = 0; k < kept.size(); ++k) select.append(kept[k]).append(", ");
    for (size_t k = 0; k < values.size(); ++k) {
      select.append(k > 0 ? ", " : "").append(values[k]).append(" AS ").append(indexed(stem, k));
    }
    static constexpr std::string_view kAliases[] = {kMarginsAlias, kMaximumAlias, kExponentsAlias};
    select.append("\nFROM ").append(source_).append(style_.dialect->derived_table_fence).append(") ");
    append_identifier(&select, kAliases[derived_++ % 3], *style_.dialect);
    source_ = select;
    return indexed(stem, 0);
  }

  static std::vector<std::string> columns(std::string_view stem, size_t n) {
    std::vector<std::string> out;
    for (size_t k = 0; k < n; ++k) out.push_back(indexed(stem, k));
    return out;
  }

  std::string class_literal(size_t k, bool numbers) const {
    const std::string& label = model_.classes[k];
    if (numbers) return label;
    std::string out = "'";
    append_literal_body(&out, label, *style_.dialect);
    return out + "'";
  }

  void classify(const std::vector<std::string>& m, const std::string& name, std::vector<Output>* outputs) {
    const size_t n = model_.classes.size();
    std::vector<std::string> labels;
    const bool numbers = std::all_of(model_.classes.begin(), model_.classes.end(), is_plain_whole_number);
    for (size_t k = 0; k < n; ++k) labels.push_back(class_literal(k, numbers));
    std::vector<std::string> probabilities(n);
    std::string predicted;
    const bool summed = model_.combination == model::Combination::kSum;
    if (summed && model_.link == Link::kLogistic && n == 2) {
      const std::string margin = derive(m, "m");
      const size_t positive = model_.positive_class;
      probabilities[positive] = logistic(margin, *style_.dialect);
      probabilities[1 - positive] = logistic("(-" + margin + ")", *style_.dialect);
      predicted = "CASE WHEN " + margin + (positive == 0 ? " >= 0" : " > 0") + " THEN " + labels[positive] +
                  " WHEN " + margin + " IS NOT NULL THEN " + labels[1 - positive] + " END";
    } else if (summed && model_.link == Link::kSoftmax) {
      derive(m, "m");
      const std::vector<std::string> margin = columns("m", n);
      derive({first_maximum(margin, margin)}, "mx", margin);
      std::vector<std::string> shifted;
      for (const std::string& c : margin) shifted.push_back(exp_of_negative(c + " - mx0", *style_.dialect));
      derive(shifted, "e");
      const std::vector<std::string> e = columns("e", n);
      const std::string total = sum_of(e, *style_.dialect);
      for (size_t k = 0; k < n; ++k) probabilities[k] = e[k] + " / " + total;
      predicted = first_maximum(e, labels);
    } else {
      derive(m, "m");
      probabilities = columns("m", m.size());
      predicted = first_maximum(probabilities, labels);
    }
    outputs->push_back({name, predicted});
    for (size_t k = 0; k < n; ++k) {
      outputs->push_back({std::string(kProbabilityPrefix) + model_.classes[k], probabilities[k]});
    }
  }

  const TreeModel& model_;
  std::string source_;  // what the next FROM reads: the target, then the derived tables
  const StatementStyle& style_;
  ModelStatementOptions::Delivery delivery_;
  const std::vector<std::string>& kept_;
  int derived_ = 0;
};

}  // namespace

double float32_lower_bound(double t) {
  const float f = static_cast<float>(t);
  if (std::isnan(f) || f == -std::numeric_limits<float>::infinity()) return f;
  // Beyond the largest float32 the rounding goes on as if 2^128 were one.
  const float next_below = std::nextafter(f, -std::numeric_limits<float>::infinity());
  const double below = std::isinf(next_below) ? -0x1p128 : static_cast<double>(next_below);
  const double upper = std::isinf(f) ? 0x1p128 : static_cast<double>(f);
  // Exact: a float32 value has 24 significant bits, their midpoint 25.
  const double middle = (below + upper) / 2;
  // float32 rounds the midpoint to even: to f, or to the value below.
  return static_cast<float>(middle) == f ? middle : std::nextafter(middle, std::numeric_limits<double>::infinity());
}

std::string make_model_statement(const TreeModel& model, std::string_view target, std::string_view result,
                                 const StatementStyle& style, const ModelStatementOptions& options) {
  const int cap = style.dialect->case_depth_cap;
  TreeWriter trees(model, *style.dialect, options.max_depth > 0 && options.max_depth < cap ? options.max_depth : cap,
                   options.plain_float32_thresholds);
  StatementWriter writer(model, target, style, options);
  return writer.write(result, &trees);
}

}  // namespace vandrel::sql

namespace vandrel::sql {

std::vector<std::string> model_statement_columns(const TreeModel& model) {
  std::vector<std::string> names = {model.target.empty() ? std::string(kDefaultOutput) : model.target};
  const size_t n = std::max<size_t>(model.classes.size(), 1);
  if (model.task == model::Task::kClassification) {
    for (const std::string& label : model.classes) names.push_back(std::string(kProbabilityPrefix) + label);
  }
  for (std::string_view stem : {"m", "e"}) {
    for (size_t k = 0; k < n; ++k) names.push_back(indexed(stem, k));
  }
  names.push_back(indexed("mx", 0));
  return names;
}

bool clashing_outputs(const TreeModel& model, std::string* first, std::string* second) {
  const std::vector<std::string> names = model_statement_columns(model);
  const size_t outputs = model.task == model::Task::kClassification ? 1 + model.classes.size() : 1;
  for (size_t b = 1; b < outputs; ++b) {
    for (size_t a = 0; a < b; ++a) {
      if (same_name_ignoring_case(names[a], names[b])) {
        *first = names[a];
        *second = names[b];
        return true;
      }
    }
  }
  return false;
}

}  // namespace vandrel::sql
