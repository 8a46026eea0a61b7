#include "bench/bench_tables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/coding.h"
#include "datasheet/DataSheet.h"

namespace vandrel::bench {
namespace {

struct Column {
  std::string name;
  int32_t type;
};

// Category texts of one column, numbered in order of first use.
class Dictionary {
 public:
  int32_t index_of(const std::string& text) {
    auto [at, added] = indexes_.try_emplace(text, static_cast<int32_t>(texts_.size()));
    if (added) texts_.push_back(text);
    return at->second;
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::unordered_map<std::string, int32_t> indexes_;
  std::vector<std::string> texts_;
};

class TableWriter {
 public:
  TableWriter(std::vector<Column> columns, int32_t rows) : columns_(std::move(columns)), rows_(rows) {
    for (const Column& c : columns_) {
      offsets_.push_back(width_);
      width_ += cell_width(c.type);
    }
    dictionaries_.resize(columns_.size());
    data_.reserve(static_cast<size_t>(rows_) * width_);
    row_.resize(width_);
  }

  void set_text(size_t column, const std::string& text) {
    put_int(column, dictionaries_[column].index_of(text));
  }
  void put_int(size_t column, int32_t value) { vandrel::encode_int32(row_.data() + offsets_[column], value); }
  void put_real(size_t column, double value) { vandrel::encode_double(row_.data() + offsets_[column], value); }
  void end_row() { data_.append(row_.data(), row_.size()); }

  bool write(const char* path, bool column_major) const {
    if (data_.size() != static_cast<size_t>(rows_) * width_) {
      std::fprintf(stderr, "row count mismatch: %zu bytes for %d rows\n", data_.size(), rows_);
      return false;
    }
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
      std::perror(path);
      return false;
    }
    std::string head;
    append_int(&head, static_cast<int32_t>(columns_.size()));
    append_int(&head, rows_);
    for (const Column& c : columns_) append_int(&head, c.type);
    for (const Column& c : columns_) head += c.name + "\n";
    if (!column_major) head += "kvr2005rowformat";
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    if (!column_major) {
      ok = ok && std::fwrite(data_.data(), 1, data_.size(), out) == data_.size();
    } else {
      std::string block;
      for (size_t j = 0; ok && j < columns_.size(); ++j) {
        const size_t cell = static_cast<size_t>(cell_width(columns_[j].type));
        block.clear();
        block.reserve(static_cast<size_t>(rows_) * cell);
        for (int32_t r = 0; r < rows_; ++r) block.append(data_.data() + static_cast<size_t>(r) * width_ + offsets_[j], cell);
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
      }
    }
    std::string section;
    for (size_t j = 0; j < columns_.size(); ++j) {
      if (columns_[j].type != kCategoryColumn) continue;
      const auto& texts = dictionaries_[j].texts();
      section += std::to_string(texts.size()) + "\n";
      for (size_t i = 0; i < texts.size(); ++i) section += std::to_string(i) + "," + texts[i] + "\n";
    }
    ok = ok && std::fwrite(section.data(), 1, section.size(), out) == section.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path);
    return ok;
  }

 private:
  static void append_int(std::string* out, int32_t value) {
    char bytes[4];
    vandrel::encode_int32(bytes, value);
    out->append(bytes, 4);
  }

  std::vector<Column> columns_;
  int32_t rows_;
  std::vector<size_t> offsets_;
  size_t width_ = 0;
  std::vector<Dictionary> dictionaries_;
  std::string data_;
  std::string row_;
};

// A bound with a short exact text, or one that needs more than six
// decimals to read back the same (as tree thresholds often do).
double random_bound(std::mt19937& rng) {
  const double base = static_cast<double>(rng() % 20000) / 100.0;
  return rng() % 4 == 0 ? base + 0.0012345 * (1 + rng() % 7) : base;
}

}  // namespace

bool write_rule_table(int32_t rules, const char* path) {
  std::vector<Column> columns = {
      {"rule", kIntegerColumn},    {"variable", kCategoryColumn}, {"category", kCategoryColumn},
      {"lower", kRealColumn},      {"upper", kRealColumn},        {"Species", kCategoryColumn},
      {"Grade", kCategoryColumn},  {"Region.Code", kCategoryColumn}, {"Count.Total", kIntegerColumn},
      {"Count.Hit", kIntegerColumn}, {"Depth", kIntegerColumn},   {"Prob.Setosa", kRealColumn},
      {"Prob.Other", kRealColumn}, {"Score", kRealColumn},
  };
  const char* category_variables[] = {"Color", "Shape", "Soil.Type", "Habitat", "Season"};
  const char* numeric_variables[] = {"Petal.Length", "Petal.Width", "Sepal.Length", "Sepal.Width",
                                     "Stem.Height",  "Leaf.Count",  "Root.Depth",   "Age"};
  std::mt19937 rng(20261216);
  std::vector<int> sizes(static_cast<size_t>(rules));
  int64_t rows = 0;
  for (int& n : sizes) rows += n = 4 + static_cast<int>(rng() % 3);
  if (rows > std::numeric_limits<int32_t>::max()) return false;
  TableWriter table(columns, static_cast<int32_t>(rows));
  const double inf = std::numeric_limits<double>::infinity();

  for (int32_t r = 0; r < rules; ++r) {
    const std::string species = "class" + std::to_string(rng() % 97);
    const std::string grade = "grade " + std::to_string(rng() % 7);
    const std::string region = "R" + std::to_string(rng() % 500);
    const int32_t total = static_cast<int32_t>(rng() % 100000);
    const int32_t hit = static_cast<int32_t>(rng() % 1000);
    const int32_t depth = static_cast<int32_t>(rng() % 40);
    const double prob = static_cast<double>(rng() % 1000) / 999.0;
    const double other = 1.0 - prob;
    const double score = static_cast<double>(rng() % 100000) / 64.0;
    const int group = 1 + static_cast<int>(rng() % 2);
    const std::string variable = category_variables[rng() % 5];
    int numeric = static_cast<int>(rng() % 8);
    for (int k = 0; k < sizes[r]; ++k) {
      table.put_int(0, r + 1);
      if (k < group) {
        table.set_text(1, variable);
        table.set_text(2, "v" + std::to_string(rng() % 40));
        table.put_real(3, 0.0);
        table.put_real(4, 0.0);
      } else {
        table.set_text(1, numeric_variables[numeric]);
        numeric = (numeric + 1) % 8;
        table.set_text(2, "");
        double lower = rng() % 4 == 0 ? -inf : random_bound(rng);
        double upper = rng() % 4 == 0 ? inf : (std::isinf(lower) ? 0.0 : lower) + random_bound(rng) + 0.5;
        table.put_real(3, lower);
        table.put_real(4, upper);
      }
      table.set_text(5, species);
      table.set_text(6, grade);
      table.set_text(7, region);
      table.put_int(8, total);
      table.put_int(9, hit);
      table.put_int(10, depth);
      table.put_real(11, prob);
      table.put_real(12, other);
      table.put_real(13, score);
      table.end_row();
    }
  }
  return table.write(path, false);
}

bool write_data_table(int32_t rows, const char* path, bool column_major) {
  std::vector<Column> columns = {
      {"customer", kCategoryColumn}, {"age", kIntegerColumn},     {"income", kRealColumn},
      {"segment", kCategoryColumn},  {"visits", kIntegerColumn},  {"balance", kRealColumn},
      {"score", kRealColumn},        {"flags", kIntegerColumn},
  };
  std::mt19937 rng(4242);
  TableWriter table(columns, rows);
  for (int32_t r = 0; r < rows; ++r) {
    table.set_text(0, "customer name " + std::to_string(rng() % 1000));
    table.put_int(1, static_cast<int32_t>(18 + rng() % 70));
    table.put_real(2, static_cast<double>(rng() % 10000000) / 100.0);
    table.set_text(3, "segment " + std::to_string(rng() % 20));
    table.put_int(4, static_cast<int32_t>(rng() % 500));
    table.put_real(5, static_cast<double>(static_cast<int32_t>(rng())) / 1000.0);
    table.put_real(6, static_cast<double>(rng() % 1000) / 7.0);
    table.put_int(7, static_cast<int32_t>(rng() & 0xFF));
    table.end_row();
  }
  return table.write(path, column_major);
}


}  // namespace vandrel::bench
