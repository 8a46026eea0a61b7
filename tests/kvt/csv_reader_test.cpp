#include "kvt/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::kvt {
namespace {

using Fields = std::vector<std::string>;

struct Parsed {
  std::vector<Fields> records;
  std::vector<long> lines;
  bool ok = false;
  long error_line = 0;
  std::string error;
};

// Feeds `input` in pieces of `piece` bytes (0: all at once).
Parsed parse(const std::string& input, size_t piece = 0) {
  Parsed out;
  CsvReader reader([&](const CsvRecord& record) {
    out.records.push_back(record.fields);
    out.lines.push_back(record.line);
    return true;
  });
  bool ok = true;
  if (piece == 0) piece = input.size() + 1;
  for (size_t at = 0; ok && at < input.size(); at += piece) ok = reader.feed(input.substr(at, piece));
  out.ok = ok && reader.finish();
  out.error_line = reader.error_line();
  out.error = reader.error();
  return out;
}

struct GoodCase {
  const char* name;
  std::string input;
  std::vector<Fields> records;
  std::vector<long> lines;
};

TEST(CsvReader, ReadsTheAwkwardCases) {
  const GoodCase cases[] = {
      {"plain", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"no final line break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"empty fields", ",\na,,\n", {{"", ""}, {"a", "", ""}}, {1, 2}},
      {"blanks kept", " a , b\t\n", {{" a ", " b\t"}}, {1}},
      {"quoted comma and quote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, {1}},
      {"quoted empty", "\"\",x\n\"\"\n", {{"", "x"}, {""}}, {1, 2}},
      {"quoted line break spans lines", "\"a\nb\",c\nd,e\n", {{"a\nb", "c"}, {"d", "e"}}, {1, 3}},
      {"quoted CR LF kept", "\"a\r\nb\"\r\nz\r\n", {{"a\r\nb"}, {"z"}}, {1, 3}},
      {"empty line is one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      {"empty line in CR LF", "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      // ソ is 0x83 0x5C: its trail byte is a backslash, which means nothing.
      {"Shift-JIS with 0x5C trail byte", "\x83\x5C,\"\x83\x5C\x95\\\"\n",
       {{"\x83\x5C", "\x83\x5C\x95\\"}}, {1}},
      {"high bytes", "\x81\x40\xFE,\x80\n", {{"\x81\x40\xFE", "\x80"}}, {1}},
      {"empty input", "", {}, {}},
  };
  for (const GoodCase& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Parsed parsed = parse(c.input, piece);
      EXPECT_TRUE(parsed.ok) << parsed.error;
      EXPECT_EQ(parsed.records, c.records);
      EXPECT_EQ(parsed.lines, c.lines);
    }
  }
}

struct BadCase {
  const char* name;
  std::string input;
  long line;
  const char* error;
};

TEST(CsvReader, NamesTheLineOfMalformedQuoting) {
  const char* kQuoteInside =
      "a double quote inside an unquoted field (quote the whole field and double the quote)";
  const char* kAfterClosing = "something other than a comma or a line break after a closing quote";
  const BadCase cases[] = {
      {"quote inside unquoted field", "a,b\nc\"d,e\n", 2, kQuoteInside},
      {"text after closing quote", "a\n\"b\"c\n", 2, kAfterClosing},
      {"blank after closing quote", "\"a\" ,b\n", 1, kAfterClosing},
      {"after a quoted line break", "\"a\nb\"c\n", 2, kAfterClosing},
      {"unclosed quote", "a\nb,\"c\nd\n", 2, "a quoted field is not closed before the end of the file"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parse(c.input);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error_line, c.line);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(CsvReader, RefusesAFieldBeyondItsLimit) {
  CsvReader reader([](const CsvRecord&) { return true; }, 4);
  EXPECT_TRUE(reader.feed("abcd,\"wxyz\"\n"));
  EXPECT_FALSE(reader.feed("ok\nabcde\n"));
  EXPECT_EQ(reader.error_line(), 3);
  EXPECT_EQ(reader.error(), "a field longer than 4 bytes");
}

TEST(CsvReader, SinkStopsTheReading) {
  int seen = 0;
  CsvReader reader([&](const CsvRecord&) { return ++seen < 2; });
  EXPECT_FALSE(reader.feed("a\nb\nc\nd\n"));
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(reader.error().empty());
}

struct WriteCase {
  std::string field;
  bool only;
  std::string written;
};

TEST(AppendCsvField, QuotesOnlyWhereTheReaderNeedsIt) {
  const WriteCase cases[] = {
      {"plain", false, "plain"},
      {"", false, ""},
      {"", true, "\"\""},
      {"a,b", false, "\"a,b\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"cr\rx", false, "\"cr\rx\""},
      {" lead", false, " lead"},
      {"\x83\x5C", false, "\x83\x5C"},
  };
  for (const WriteCase& c : cases) {
    std::string out;
    append_csv_field(&out, c.field, c.only);
    EXPECT_EQ(out, c.written);
    // And the reader gives the field back.
    Parsed parsed = parse(out + "\n");
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0], Fields{c.field});
  }
}

}  // namespace
}  // namespace vandrel::kvt
