#include "tests/support/example_rules.h"

#include <cmath>
#include <string>

namespace vandrel::testing {

RuleTable example_rule_table() {
  const double inf = HUGE_VAL;
  RuleTable table;
  table.columns = {
      {"Rule", kIntegerColumn},    {"Variable", kCategoryColumn}, {"Category", kCategoryColumn},
      {"Lower", kRealColumn},      {"Upper", kRealColumn},        {"Species", kCategoryColumn},
      {"Prob.Setosa", kRealColumn},
  };
  using S = std::string;
  table.rows = {
      {int32_t{1}, S("Petal.Length"), S(""), -inf, 2.45, S("setosa"), 1.0},
      {int32_t{2}, S("Color"), S("red"), 0.0, 0.0, S("versicolor"), 0.0},
      {int32_t{2}, S("Color"), S("blue"), 0.0, 0.0, S("versicolor"), 0.0},
      {int32_t{2}, S("Petal.Length"), S(""), 2.45, inf, S("versicolor"), 0.0},
      {int32_t{3}, S("Color"), S("green"), 0.0, 0.0, S("virginica"), 0.0},
      {int32_t{3}, S("Petal.Length"), S(""), 2.45, inf, S("virginica"), 0.0},
  };
  return table;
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
