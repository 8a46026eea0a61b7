#include "tests/dbcheck/iris_sample.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vandrel::testing {
namespace {

// The sample's CSV files hold no quoted fields.
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) fields.push_back(field);
    if (line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

double real_of(const std::string& text) {
  if (text == "inf") return HUGE_VAL;
  if (text == "-inf") return -HUGE_VAL;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

bool load_iris_sample(const std::string& source_dir, IrisSample* sample, std::string* error) {
  sample->kvt_path = source_dir + "/examples/iris_rules.kvt";
  auto rules = read_csv(source_dir + "/examples/iris_rules.csv");
  auto data = read_csv(source_dir + "/examples/iris.csv");
  if (rules.size() < 2 || data.size() < 2) {
    *error = "examples/iris_rules.csv or examples/iris.csv is missing or empty";
    return false;
  }
  for (const std::string& head : rules[0]) {
    size_t colon = head.rfind(':');
    std::string type = head.substr(colon + 1);
    sample->rules.columns.push_back({head.substr(0, colon), type == "category" ? kCategoryColumn
                                                            : type == "integer" ? kIntegerColumn
                                                                                : kRealColumn});
  }
  for (size_t r = 1; r < rules.size(); ++r) {
    std::vector<Value> row;
    for (size_t c = 0; c < sample->rules.columns.size(); ++c) {
      const std::string& f = c < rules[r].size() ? rules[r][c] : std::string();
      switch (sample->rules.columns[c].type) {
        case kCategoryColumn: row.emplace_back(f); break;
        case kIntegerColumn: row.emplace_back(static_cast<int32_t>(std::atoi(f.c_str()))); break;
        default: row.emplace_back(real_of(f));
      }
    }
    sample->rules.rows.push_back(std::move(row));
  }
  for (const std::string& head : data[0]) {
    sample->data.columns.push_back({column_name_of_variable(head), head == "Species"});
  }
  for (size_t r = 1; r < data.size(); ++r) {
    std::vector<Value> row;
    for (size_t c = 0; c < sample->data.columns.size(); ++c) {
      const std::string& f = data[r][c];
      if (sample->data.columns[c].text) row.emplace_back(f);
      else row.emplace_back(std::strtod(f.c_str(), nullptr));
    }
    sample->data.rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace vandrel::testing
