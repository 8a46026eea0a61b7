#include "tests/tool/rule_table_file.h"

#include <cmath>
#include <memory>

#include "datasheet/DataSheet.h"

namespace vandrel::testing {

bool write_table_file(const std::string& path, const RuleTable& table) {
  std::unique_ptr<DataSheet> sheet = make_sheet(table);
  return sheet != nullptr && sheet->save_file(path.c_str());
}

bool write_example_rules(const std::string& path, bool with_votes) {
  const double inf = HUGE_VAL;
  RuleTable table;
  table.columns = {
      {"Rule", kIntegerColumn},    {"Variable", kCategoryColumn}, {"Category", kCategoryColumn},
      {"Lower", kRealColumn},      {"Upper", kRealColumn},        {"Species", kCategoryColumn},
      {"Prob.Setosa", kRealColumn},
  };
  using S = std::string;
  table.rows = {
      {1, S("Petal.Length"), S(""), -inf, 2.45, S("setosa"), 1.0},
      {2, S("Color"), S("red"), 0.0, 0.0, S("versicolor"), 0.0},
      {2, S("Color"), S("blue"), 0.0, 0.0, S("versicolor"), 0.0},
      {2, S("Petal.Length"), S(""), 2.45, inf, S("versicolor"), 0.0},
      {3, S("Color"), S("green"), 0.0, 0.0, S("virginica"), 0.0},
      {3, S("Petal.Length"), S(""), 2.45, inf, S("virginica"), 0.0},
  };
  if (with_votes) {
    table.columns.push_back({"Votes", kIntegerColumn});
    const int32_t votes[] = {5, -3, -3, -3, 12, 12};
    for (size_t i = 0; i < table.rows.size(); ++i) table.rows[i].push_back(votes[i]);
  }
  return write_table_file(path, table);
}

const char kExampleStatementMs[] =
    "SELECT\n"
    "      Species = CASE\n"
    "      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then 'setosa'\n"
    "      when (Color = 'red' or Color = 'blue') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then 'versicolor'\n"
    "      when (Color = 'green') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then 'virginica'\n"
    "      ELSE ''\n"
    "  END\n"
    "\n"
    "  , Prob_Setosa = CASE\n"
    "      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then  1.000000 \n"
    "      when (Color = 'red' or Color = 'blue') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then  0.000000 \n"
    "      when (Color = 'green') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then  0.000000 \n"
    "      ELSE 0.0\n"
    "  END\n"
    "\n"
    "INTO IrisOut\n"
    "\n"
    "FROM IrisIn;\n";

const char kExampleStatementFromOnly[] =
    "SELECT\n"
    "      CASE\n"
    "      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then 'setosa'\n"
    "      when (Color = 'red' or Color = 'blue') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then 'versicolor'\n"
    "      when (Color = 'green') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then 'virginica'\n"
    "      ELSE ''\n"
    "  END AS Species\n"
    "\n"
    "  , CASE\n"
    "      when (Petal_Length > -1000000000000000 and Petal_Length <= 2.450000) then  1.000000 \n"
    "      when (Color = 'red' or Color = 'blue') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then  0.000000 \n"
    "      when (Color = 'green') and (Petal_Length > 2.450000 and Petal_Length <= 1000000000000000) then  0.000000 \n"
    "      ELSE 0.0\n"
    "  END AS Prob_Setosa\n"
    "\n"
    "FROM IrisIn\n";

}  // namespace vandrel::testing
