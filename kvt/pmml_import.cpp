#include "kvt/pmml_import.h"

#include <cstring>
#include <memory>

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

}  // namespace

Status import_pmml(const EngineOptions& engine, const char* pmml_path, const char* out_path,
                   const std::vector<PmmlOutput>& outputs) {
  const std::string input = std::string(pmml_path) + ": ";
  PmmlTree tree;
  PmmlRules rules;
  std::string error;
  if (!read_pmml_file(engine.env, pmml_path, &tree, &error) || !make_pmml_rules(tree, outputs, &rules, &error)) {
    return Status::Corrupt(input + error);
  }

  const int32_t key_type = rules.integer_keys ? kIntegerColumn : kCategoryColumn;
  std::vector<CsvColumn> columns = {{kRuleColumnNames[0], key_type},
                                    {kRuleColumnNames[1], kCategoryColumn},
                                    {kRuleColumnNames[2], kCategoryColumn},
                                    {kRuleColumnNames[3], kRealColumn},
                                    {kRuleColumnNames[4], kRealColumn}};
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
  for (const OutputColumn& o : output_columns) columns.push_back(o.column);

  int64_t rows = 0;
  for (const PmmlRule& rule : rules.rules) rows += static_cast<int64_t>(rule.conditions.size());
  std::unique_ptr<DataSheet> sheet;
  if (Status made = make_import_sheet(engine, columns, rows, input, &sheet); !made.ok()) return made;

  std::vector<char> row_bytes(static_cast<size_t>(sheet->nRowWidth));
  std::vector<const char*> texts(columns.size());
  int row = 0;
  for (const PmmlRule& rule : rules.rules) {
    for (const PmmlCondition& condition : rule.conditions) {
      std::memset(row_bytes.data(), 0, row_bytes.size());
      std::fill(texts.begin(), texts.end(), nullptr);
      auto cell = [&](size_t c) { return row_bytes.data() + sheet->pColumnOffsets[c]; };
      if (rules.integer_keys) {
        encode_int32(cell(0), std::stoi(rule.key));
      } else {
        texts[0] = rule.key.c_str();
      }
      texts[1] = condition.variable.c_str();
      texts[2] = condition.category.c_str();
      encode_double(cell(3), condition.lower);
      encode_double(cell(4), condition.upper);
      for (size_t i = 0; i < output_columns.size(); ++i) {
        const size_t c = 5 + i;
        const OutputColumn& o = output_columns[i];
        switch (o.output) {
          case PmmlOutput::kScore:
            if (rules.real_score) encode_double(cell(c), rule.score_value);
            else texts[c] = rule.score.c_str();
            break;
          case PmmlOutput::kProbability: encode_double(cell(c), rule.probabilities[o.class_index]); break;
          case PmmlOutput::kId:
            if (rules.integer_keys) encode_int32(cell(c), std::stoi(rule.key));
            else texts[c] = rule.key.c_str();
            break;
        }
      }
      if (sheet->add_row(row_bytes.data()) == 0) return Status::Corrupt(input + "the table engine refused a row");
      for (size_t c = 0; c < columns.size(); ++c) {
        if (texts[c] != nullptr && sheet->set_category(row, static_cast<int>(c), texts[c]) < 0) {
          return Status::Corrupt(input + "the table engine refused the text \"" + texts[c] + "\"");
        }
      }
      ++row;
    }
  }
  return save_table(sheet.get(), out_path);
}

}  // namespace vandrel::kvt
