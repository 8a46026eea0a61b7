/*
 * Checks that sniff_model_kind tells a file's format from its opening bytes alone, including heads
 * too short to decide, which must come out as kOther.
 */
#include "model/model_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using vandrel::model::ModelKind;
using vandrel::model::sniff_model_kind;

TEST(ModelKind, ToldByTheFirstBytes) {
  const struct {
    // Heads with zero bytes need the s suffix: built from a plain literal, the string would stop
    // at the first zero, leaving one byte of the first case.
    std::string head;
    ModelKind kind;
  } cases[] = {
      // 2 columns, 3 rows, category and real.
      {"\x02\0\0\0\x03\0\0\0\x01\0\0\0\x03\0\0\0Key\n"s, ModelKind::kTableFile},
      // ... a type of 4 is no table file.
      {"\x02\0\0\0\x03\0\0\0\x01\0\0\0\x04\0\0\0"s, ModelKind::kOther},
      {"{\"learner\":{", ModelKind::kXgboostJson},
      {"\xEF\xBB\xBF\n  {\n \"version\"", ModelKind::kXgboostJson},
      {"{L\0\0\0\0\0\0\0\x07learner"s, ModelKind::kUbjson},
      {"{i\x07learner{", ModelKind::kUbjson},
      {"<?xml version=\"1.0\"?>\n<PMML", ModelKind::kPmml},
      {"  <PMML xmlns=", ModelKind::kPmml},
      {"", ModelKind::kOther},
      {"{", ModelKind::kOther},
      {"Key,Variable\n", ModelKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_model_kind(c.head), c.kind) << c.head;
}

}  // namespace
