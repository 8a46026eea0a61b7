#include "kvt/pmml_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"
#include "kvt/csv_import.h"
#include "model/pmml_reader.h"

namespace vandrel::kvt {

namespace {

// One cell of an output column in a rule's rows.
struct OutputColumn {
  CsvColumn column;
  PmmlOutput output;
  size_t class_index = 0;
};

// The rules of the PMML file: the reader's or the maker's failure, its
// kind kept, its text after `input` (the file's name and ": ").
Status read_rules(Env* env, const char* pmml_path, const std::string& input,
                  const std::vector<PmmlOutput>& outputs, PmmlRules* rules) {
  PmmlTree tree;
  Status status = read_pmml_file(env, pmml_path, &tree);
  if (status.ok()) status = make_pmml_rules(tree, outputs, rules);
  return status.ok() ? status : status.with_text(input + status.text());
}

// The output columns, in the order asked for: the score, a probability
// per class, the node id.
std::vector<OutputColumn> output_columns_of(const PmmlRules& rules, int32_t key_type) {
  std::vector<OutputColumn> output_columns;
  for (PmmlOutput output : rules.outputs) {
    switch (output) {
      case PmmlOutput::kScore:
        output_columns.push_back({{rules.score_name, rules.real_score ? kRealColumn : kCategoryColumn}, output});
        break;
      case PmmlOutput::kProbability:
        for (size_t k = 0; k < rules.classes.size(); ++k) {
          output_columns.push_back({{"Prob." + rules.classes[k], kRealColumn}, output, k});
        }
        break;
      case PmmlOutput::kId: output_columns.push_back({{kNodeIdColumn, key_type}, output}); break;
    }
  }
  return output_columns;
}

// Writes the rules of `rules` into `sheet`, one row per condition.
class RowWriter {
 public:
  RowWriter(DataSheet* sheet, const PmmlRules& rules, const std::vector<OutputColumn>& outputs, size_t columns,
            const std::string& input)
      : sheet_(sheet), rules_(rules), outputs_(outputs), input_(input),
        bytes_(static_cast<size_t>(sheet->nRowWidth)), texts_(columns) {}

  Status write() {
    for (const PmmlRule& rule : rules_.rules) {
      for (const PmmlCondition& condition : rule.conditions) {
        fill(rule, condition);
        if (Status added = add(); !added.ok()) return added;
      }
    }
    return Status();
  }

 private:
  char* cell(size_t c) { return bytes_.data() + sheet_->pColumnOffsets[c]; }

  // A key (the rule key, the node id): a number or a text.
  void key(size_t c, const std::string& key) {
    if (rules_.integer_keys) {
      encode_int32(cell(c), std::stoi(key));
    } else {
      texts_[c] = key.c_str();
    }
  }

  // The row's bytes, and in texts_ the texts of its category cells.
  void fill(const PmmlRule& rule, const PmmlCondition& condition) {
    std::memset(bytes_.data(), 0, bytes_.size());
    std::fill(texts_.begin(), texts_.end(), nullptr);
    key(0, rule.key);
    texts_[1] = condition.variable.c_str();
    texts_[2] = condition.category.c_str();
    encode_double(cell(3), condition.lower);
    encode_double(cell(4), condition.upper);
    for (size_t i = 0; i < outputs_.size(); ++i) {
      const size_t c = 5 + i;
      const OutputColumn& o = outputs_[i];
      switch (o.output) {
        case PmmlOutput::kScore:
          if (rules_.real_score) encode_double(cell(c), rule.score_value);
          else texts_[c] = rule.score.c_str();
          break;
        case PmmlOutput::kProbability: encode_double(cell(c), rule.probabilities[o.class_index]); break;
        case PmmlOutput::kId: key(c, rule.key); break;
      }
    }
  }

  Status add() {
    if (sheet_->add_row(bytes_.data()) == 0) return Status::Corrupt(input_ + "the table engine refused a row");
    for (size_t c = 0; c < texts_.size(); ++c) {
      if (texts_[c] != nullptr && sheet_->set_category(row_, static_cast<int>(c), texts_[c]) < 0) {
        return Status::Corrupt(input_ + "the table engine refused the text \"" + texts_[c] + "\"");
      }
    }
    ++row_;
    return Status();
  }

  DataSheet* sheet_;
  const PmmlRules& rules_;
  const std::vector<OutputColumn>& outputs_;
  const std::string& input_;
  std::vector<char> bytes_;
  std::vector<const char*> texts_;
  int row_ = 0;
};

}  // namespace

Status import_pmml(const EngineOptions& engine, const char* pmml_path, const char* out_path,
                   const std::vector<PmmlOutput>& outputs) {
  const std::string input = std::string(pmml_path) + ": ";
  PmmlRules rules;
  if (Status read = read_rules(engine.env, pmml_path, input, outputs, &rules); !read.ok()) return read;

  const int32_t key_type = rules.integer_keys ? kIntegerColumn : kCategoryColumn;
  std::vector<CsvColumn> columns = {{kRuleColumnNames[0], key_type},
                                    {kRuleColumnNames[1], kCategoryColumn},
                                    {kRuleColumnNames[2], kCategoryColumn},
                                    {kRuleColumnNames[3], kRealColumn},
                                    {kRuleColumnNames[4], kRealColumn}};
  const std::vector<OutputColumn> output_columns = output_columns_of(rules, key_type);
  for (const OutputColumn& o : output_columns) columns.push_back(o.column);

  int64_t rows = 0;
  for (const PmmlRule& rule : rules.rules) rows += static_cast<int64_t>(rule.conditions.size());
  std::unique_ptr<DataSheet> sheet;
  if (Status made = make_import_sheet(engine, columns, rows, input, &sheet); !made.ok()) return made;
  if (Status written = RowWriter(sheet.get(), rules, output_columns, columns.size(), input).write(); !written.ok()) {
    return written;
  }
  return save_table(sheet.get(), out_path);
}

}  // namespace vandrel::kvt
