#include "tests/tool/rule_table_file.h"

#include <memory>

#include "datasheet/DataSheet.h"

namespace vandrel::testing {

bool write_table_file(const std::string& path, const RuleTable& table) {
  std::unique_ptr<DataSheet> sheet = make_sheet(table);
  return sheet != nullptr && sheet->save_file(path.c_str());
}

bool write_example_rules(const std::string& path, bool with_votes) {
  RuleTable table = example_rule_table();
  if (with_votes) {
    table.columns.push_back({"Votes", kIntegerColumn});
    const int32_t votes[] = {5, -3, -3, -3, 12, 12};
    for (size_t i = 0; i < table.rows.size(); ++i) table.rows[i].emplace_back(std::in_place_type<int32_t>, votes[i]);
  }
  return write_table_file(path, table);
}

}  // namespace vandrel::testing
