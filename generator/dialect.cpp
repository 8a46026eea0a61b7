// The table of databases: one record each.
#include "generator/dialect.h"

#include <algorithm>
#include <string>

#include "common/messages.h"
#include "generator/sql_text.h"

namespace vandrel::sql {

namespace {

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Byte-wise order of texts with ASCII letters taken in upper case (the
// lists are upper case already).
bool less_ignoring_case(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return upper(static_cast<unsigned char>(x)) < upper(static_cast<unsigned char>(y));
  });
}

// The reserved words, one list per database (upper case, sorted byte-wise).
constexpr std::string_view kMsWords[] = {
#include "generator/reserved_ms.inc"
};
constexpr std::string_view kMysqlWords[] = {
#include "generator/reserved_mysql.inc"
};
constexpr std::string_view kOracleWords[] = {
#include "generator/reserved_oracle.inc"
};
constexpr std::string_view kPostgresqlWords[] = {
#include "generator/reserved_postgresql.inc"
};
constexpr std::string_view kDuckdbWords[] = {
#include "generator/reserved_duckdb.inc"
};
constexpr std::string_view kStandardWords[] = {
#include "generator/reserved_standard.inc"
};

constexpr std::string_view kMsStyles[] = {"MS"};
constexpr std::string_view kMysqlStyles[] = {"MYSQL", "MARIADB"};
constexpr std::string_view kOracleStyles[] = {"ORACLE"};
constexpr std::string_view kPostgresqlStyles[] = {"POSTGRESQL", "POSTGRES"};
constexpr std::string_view kSqliteStyles[] = {"SQLITE", "SQLITE3"};
constexpr std::string_view kDuckdbStyles[] = {"DUCKDB"};
constexpr std::string_view kClickhouseStyles[] = {"CLICKHOUSE"};

// SQL Server: identifiers and constants in one expression (error 8632); a
// batch of 65,536 network packets of the default 4 KB.
constexpr SizeLimit kMsLimits[] = {
    {StatementFigure::kCaseTerms, 65535, msg::kMsgWarnMsExpression, msg::kMsgWarnMsExpressionTree},
    {StatementFigure::kFileBytes, uint64_t{65536} * 4096, msg::kMsgWarnMsBatch, msg::kMsgWarnMsBatchTree},
};
// Oracle: arguments of one CASE expression; bytes of one string literal
// (ORA-01704).
constexpr SizeLimit kOracleLimits[] = {
    {StatementFigure::kCaseArguments, 65535, msg::kMsgWarnOracleArguments, msg::kMsgWarnOracleArgumentsTree},
    {StatementFigure::kLongestLiteral, 4000, msg::kMsgWarnOracleLiteral, msg::kMsgWarnOracleLiteral},
};
// The default max_allowed_packet of MariaDB and of MySQL 8.0.
constexpr SizeLimit kMysqlLimits[] = {
    {StatementFigure::kStatementBytes, uint64_t{16} << 20, msg::kMsgWarnMariadbPacket, msg::kMsgWarnMariadbPacketTree},
    {StatementFigure::kStatementBytes, uint64_t{64} << 20, msg::kMsgWarnMysqlPacket, msg::kMsgWarnMysqlPacketTree},
};

// SQL Server allows 10 nested CASE levels; SQLite 3.40's parser overflows
// at 17 levels of the tree statement's shape, so 10 keeps well clear of it;
// the others share it.
constexpr int kCaseDepthCap = 10;

// Engines that merge a derived table into the query around it would write
// its CASE in place of every mention of its column; a LIMIT that cannot
// bind (with OFFSET where the engine wants one), or a row limiting clause
// that skips nothing, keeps it apart.
constexpr std::string_view kLimitFence = " LIMIT 9223372036854775807 OFFSET 0";

}  // namespace

namespace dialects {

const Dialect kMs = {
    .name = "MS",
    .style_words = kMsStyles,
    .open_delimiter = '[',
    .close_delimiter = ']',
    .reserved_words = kMsWords,
    .bare_katakana = true,
    .folding = NameFolding::kNone,
    .backslash_escapes = false,
    .in_list_limit = 0,
    .statement_end = "\n",
    .guard_prelude = "",
    .drop_guard = DropGuardKind::kObjectId,
    .derived_table_fence = "",
    .case_depth_cap = kCaseDepthCap,
    .size_limits = kMsLimits,
    .creation_head = "SELECT * INTO ",
    .creation_body = " FROM (\n",
    .creation_tail = "\n) AS vandrel_result",
    .bare_inner_signs = "",
};

const Dialect kMysql = {
    .name = "MYSQL",
    .style_words = kMysqlStyles,
    .open_delimiter = '`',
    .close_delimiter = '`',
    .reserved_words = kMysqlWords,
    .bare_katakana = false,
    .folding = NameFolding::kNone,
    .backslash_escapes = true,
    .in_list_limit = 0,
    .statement_end = "\n",
    .guard_prelude = "",
    // The client's own command, not SET NAMES: the mysql and mariadb
    // clients read the file in their own character set before the server
    // sees it, and in UTF-8 a trail byte 0x5C ends a literal early ('表'
    // is 0x95 0x5C); "charset" switches both the client and the
    // connection.
    .client_encoding_line = "charset cp932;\n",
    .drop_guard = DropGuardKind::kIfExists,
    .derived_table_fence = " LIMIT 18446744073709551615",
    .case_depth_cap = kCaseDepthCap,
    // The join was measured faster on MariaDB 10.11 (500 rules, 50,000
    // rows; two runs: 0.51 and 0.48 s against the CASE search's 0.63 and
    // 0.54 s), but MariaDB then gives the rows in another order than the
    // target's, so the CASE search stays; the join is spelled as below.
    .values_table = ValuesTable::kUnionOfSelects,
    .size_limits = kMysqlLimits,
    .creation_head = "CREATE TABLE ",
    .creation_body = " AS\n",
    .creation_tail = "",
    .bare_inner_signs = "",
};

const Dialect kOracle = {
    .name = "ORACLE",
    .style_words = kOracleStyles,
    .open_delimiter = '"',
    .close_delimiter = '"',
    .reserved_words = kOracleWords,
    .bare_katakana = true,
    .folding = NameFolding::kUpper,
    .backslash_escapes = false,
    // ORA-01795: at most 1,000 expressions in a list.
    .in_list_limit = 1000,
    .statement_end = "\n",
    .guard_prelude = "",
    .drop_guard = DropGuardKind::kPlsqlBlock,
    .derived_table_fence = " OFFSET 0 ROWS",
    .case_depth_cap = kCaseDepthCap,
    .size_limits = kOracleLimits,
    .creation_head = "CREATE TABLE ",
    .creation_body = " AS\n",
    .creation_tail = ";",
    .bare_inner_signs = "$#",
};

const Dialect kPostgresql = {
    .name = "POSTGRESQL",
    .style_words = kPostgresqlStyles,
    .open_delimiter = '"',
    .close_delimiter = '"',
    .reserved_words = kPostgresqlWords,
    .bare_katakana = true,
    .folding = NameFolding::kLower,
    .backslash_escapes = false,
    .in_list_limit = 0,
    .double_cast = "::float8",
    .statement_end = "\n",
    // A large CASE statement can keep the JIT compiler busy far longer than
    // the statement takes to run.
    .guard_prelude = "SET jit = off;\n",
    .client_encoding_line = "SET client_encoding TO 'SJIS';\n",
    .drop_guard = DropGuardKind::kIfExists,
    .derived_table_fence = kLimitFence,
    .case_depth_cap = kCaseDepthCap,
    // Measured: the outputs of 500 rules over 50,000 rows in 0.39 s against
    // the CASE search's 0.74 s.
    .tree_outputs = TreeOutputs::kValuesJoin,
    .size_limits = {},
    .creation_head = "CREATE TABLE ",
    .creation_body = " AS\n",
    .creation_tail = "",
    .bare_inner_signs = "",
};

const Dialect kSqlite = {
    .name = "SQLITE",
    .style_words = kSqliteStyles,
    .open_delimiter = '"',
    .close_delimiter = '"',
    .reserved_words = kStandardWords,
    .bare_katakana = true,
    .folding = NameFolding::kNone,
    .backslash_escapes = false,
    .in_list_limit = 0,
    // The sqlite3 shell refuses a last statement without its semicolon.
    .statement_end = ";\n",
    .guard_prelude = "",
    .drop_guard = DropGuardKind::kIfExists,
    .derived_table_fence = kLimitFence,
    .case_depth_cap = kCaseDepthCap,
    // Measured: the outputs of 500 rules over 50,000 rows in half the time
    // of the CASE search, and a statement of 20,000 rules prepared in 1.6 s
    // (the search: 15.6 s, growing faster than the statement).
    .tree_outputs = TreeOutputs::kValuesJoin,
    .size_limits = {},
    .creation_head = "CREATE TABLE ",
    .creation_body = " AS\n",
    .creation_tail = "",
    .bare_inner_signs = "",
};

// DuckDB keeps a name's case and finds it without regard to case; its
// parser takes no backslash escapes; a number with a decimal point is a
// DECIMAL to it (0.09999999999999999 becomes 0.1 when compared with a
// double); a derived table's CASE is kept apart by the LIMIT fence.
const Dialect kDuckdb = {
    .name = "DUCKDB",
    .style_words = kDuckdbStyles,
    .open_delimiter = '"',
    .close_delimiter = '"',
    .reserved_words = kDuckdbWords,
    .bare_katakana = true,
    .folding = NameFolding::kNone,
    .backslash_escapes = false,
    .in_list_limit = 0,
    .point_numbers_are_decimal = true,
    .statement_end = ";\n",
    .guard_prelude = "",
    .drop_guard = DropGuardKind::kIfExists,
    .derived_table_fence = kLimitFence,
    .case_depth_cap = kCaseDepthCap,
    // Measured (500 rules, 50,000 rows, timed inside node): an array per
    // output 0.35 s against the CASE search's 0.55 s. The join took 0.24 s
    // but gives the rows in another order than the target's.
    .tree_outputs = TreeOutputs::kArrayIndex,
    .values_table = ValuesTable::kColumnList,
    .size_limits = {},
};

// ClickHouse compares names with regard to case and keeps them as written;
// a bare name is ASCII only; texts are bytes, read with backslash escapes
// in literals and delimited names alike. Its parser reserves few words by
// position alone: the standard's list is delimited, harmless where case
// is kept. The guard's settings lift the default limits of one query
// (max_query_size of 256 KiB, 50,000 AST elements, 500,000 expanded), which
// a flat statement of a few hundred rules exceeds. Its simple CASE is not
// trusted with the outputs: the tree form indexes an array of each
// output's values (it runs a CROSS JOIN ... WHERE as the whole cross
// product).
const Dialect kClickhouse = {
    .name = "CLICKHOUSE",
    .style_words = kClickhouseStyles,
    .open_delimiter = '"',
    .close_delimiter = '"',
    .reserved_words = kStandardWords,
    .bare_katakana = false,
    .folding = NameFolding::kNone,
    .bare_double_byte = false,
    .backslash_escapes_in_names = true,
    .bytewise_texts = true,
    .backslash_escapes = true,
    .in_list_limit = 0,
    .statement_end = ";\n",
    .guard_prelude =
        "SET max_query_size = 1073741824;\nSET max_ast_elements = 1000000000;\n"
        "SET max_expanded_ast_elements = 1000000000;\n",
    .drop_guard = DropGuardKind::kIfExists,
    .derived_table_fence = kLimitFence,
    .case_depth_cap = kCaseDepthCap,
    .simple_case = false,
    // Measured (two shards, 500 rules, 50,000 rows): an array per output,
    // indexed by assumeNotNull of the rule number, 2.01 s, 1.44 s of it
    // preparing, against the CASE search's 3.32 s, 2.26 s.
    .tree_outputs = TreeOutputs::kArrayIndex,
    .array_index_function = "assumeNotNull",
    .size_limits = {},
    // A table needs an engine; Log keeps the rows as they come.
    .creation_body = " ENGINE = Log AS\n",
};

const Dialect kStandard = {
    .name = "STANDARD",
    .style_words = {},
    .open_delimiter = '"',
    .close_delimiter = '"',
    .reserved_words = kStandardWords,
    .bare_katakana = true,
    .folding = NameFolding::kUpper,
    .backslash_escapes = false,
    .in_list_limit = 0,
    .statement_end = "\n",
    .guard_prelude = "",
    .drop_guard = DropGuardKind::kIfExists,
    .derived_table_fence = kLimitFence,
    .case_depth_cap = kCaseDepthCap,
    .size_limits = {},
    .creation_head = "CREATE TABLE ",
    .creation_body = " AS\n",
    .creation_tail = "",
    .bare_inner_signs = "",
};

}  // namespace dialects

namespace {
constexpr const Dialect* kAllDialects[] = {&dialects::kMs,         &dialects::kMysql,  &dialects::kOracle,
                                           &dialects::kPostgresql, &dialects::kSqlite, &dialects::kDuckdb,
                                           &dialects::kClickhouse, &dialects::kStandard};
}  // namespace

std::span<const Dialect* const> all_dialects() { return kAllDialects; }

const Dialect& dialect_of(const char* style) {
  if (style == nullptr) return dialects::kMs;
  for (const Dialect* dialect : kAllDialects)
    for (std::string_view word : dialect->style_words)
      if (same_name_ignoring_case(style, word)) return *dialect;
  return dialects::kStandard;
}

bool is_style_word(const char* style) {
  return style == nullptr || dialect_of(style) != dialects::kStandard;
}

std::string style_words_list() {
  std::string list;
  for (const Dialect* dialect : kAllDialects)
    for (std::string_view word : dialect->style_words) list.append(list.empty() ? "" : ", ").append(word);
  return list;
}

StatementStyle resolve_style(const char* style) {
  return {&dialect_of(style), style == nullptr || std::string_view(style) == "MS"};
}

bool is_reserved_word(std::string_view name, const Dialect& dialect) {
  const std::span<const std::string_view> words = dialect.reserved_words;
  auto at = std::lower_bound(words.begin(), words.end(), name, less_ignoring_case);
  return at != words.end() && !less_ignoring_case(name, *at);
}

}  // namespace vandrel::sql
