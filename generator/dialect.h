// Dialect: everything a statement needs to know about one database, in one
// record. The records form one table (dialect.cpp), a row per database; a
// style word is resolved into its record once, when a statement is begun,
// and every rule that differs between databases is read from the record's
// fields. Adding a database is one row of the table, one reserved-word list
// (generator/reserved_<name>.inc) and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::sql {

// How a database folds a name written bare before it looks the name up.
enum class NameFolding {
  kNone,   // compares names without regard to case, keeping them as written
  kLower,  // bare names are taken in lower case
  kUpper,  // bare names are taken in upper case
};

// The statements that drop the result table before it is made again.
enum class DropGuardKind {
  kObjectId,    // IF OBJECT_ID (N'<name>', N'U') IS NOT NULL DROP TABLE <name>;
  kPlsqlBlock,  // a PL/SQL block that drops the table and ignores only
                // "no such table", ended by a "/" line
  kIfExists,    // DROP TABLE IF EXISTS <delimited name>;
};

// How the tree form's output columns find their values from the rule
// number each row met.
enum class TreeOutputs {
  kCaseSearch,  // a CASE per output that searches the rule numbers
  kValuesJoin,  // a join to one VALUES row per rule number, the derived
                // table's rows on the outer side (CROSS JOIN keeps them so
                // in SQLite), its table spelled as ValuesTable says
  kArrayIndex,  // each output an array literal of its values, indexed by
                // the rule number: "[v1, ..., fill][leaf]"
};

// How the tree form's join spells its table of values, whose columns are
// column1 (the rule number), column2, ... in every spelling.
enum class ValuesTable {
  kValues,          // (VALUES (1, ...), ...) alias: the engine names the
                    // columns column1, column2, ...
  kColumnList,      // (VALUES ...) alias(column1, column2, ...)
  kUnionOfSelects,  // (SELECT 1 AS column1, ... UNION ALL SELECT 2, ...)
                    // alias: no VALUES, which MySQL writes with ROW and
                    // MariaDB names after the first row's values
};

// A figure of the statement that a database limits.
enum class StatementFigure {
  kCaseTerms,       // identifiers and constants in the largest CASE expression
  kCaseArguments,   // WHEN, THEN and ELSE arguments of the largest CASE
  kLongestLiteral,  // bytes of the longest string literal's value
  kStatementBytes,  // bytes of the statement
  kFileBytes,       // bytes of the whole SQL file, guard included
};

// A documented limit of a database, and the warnings (Shift-JIS lines with
// one %s for the figure) given when a statement exceeds it: to a flat-form
// run, which may be advised the tree form, and to a tree-form run.
struct SizeLimit {
  StatementFigure figure;
  uint64_t limit;
  const char* warning;
  const char* tree_warning;
};

struct Dialect {
  // The name the record goes by in messages and tests.
  std::string_view name;
  // The style words that choose this database, compared without regard to
  // ASCII case. The generic record has none: it takes every other word.
  std::span<const std::string_view> style_words;

  // Identifiers: the delimiters of a delimited name (the closing one is
  // written twice inside it), the reserved words (upper case, sorted
  // byte-wise) that cannot stand bare, whether single-byte katakana may
  // stand bare, and how the database folds a bare name.
  char open_delimiter;
  char close_delimiter;
  std::span<const std::string_view> reserved_words;
  bool bare_katakana;
  NameFolding folding;
  // Whether a name of double-byte characters may stand bare (engines whose
  // bare names are ASCII letters, digits and underscores only say no).
  bool bare_double_byte = true;
  // Whether a backslash inside a delimited name is taken for an escape, and
  // so is written twice.
  bool backslash_escapes_in_names = false;
  // Whether the engine reads a text as bytes rather than as Shift-JIS
  // characters: a trail byte 0x5C is a backslash to it, escaped as one.
  bool bytewise_texts = false;

  // String literals: an apostrophe is always written twice; with this set
  // a backslash is too, as the database takes it for an escape.
  bool backslash_escapes;
  // The most values one IN list may hold (0: no limit).
  size_t in_list_limit;
  // Whether the engine reads a number written with a decimal point and no
  // exponent as a fixed-point decimal, whose conversion to a double rounds
  // twice once it holds more than 15 significant digits: such a bound is
  // written with an exponent ("e0"), which the engine reads as a double.
  bool point_numbers_are_decimal = false;
  // What follows a number that a statement computes with (a tree's leaf
  // value, an intercept) so that the engine takes it for a double where it
  // reads even a number with an exponent as a fixed-point decimal: on
  // PostgreSQL such a number is NUMERIC, whose sums and EXP are exact,
  // slow, and make the result's columns NUMERIC too.
  std::string_view double_cast = "";

  // What ends the statement in the form without INTO (after "FROM <target>").
  std::string_view statement_end;
  // The guard before the statement: what comes first on a line of its own
  // (a setting), and the kind of DROP.
  std::string_view guard_prelude;
  // The line that tells the client the file's texts are Shift-JIS, for a
  // database whose client converts texts from the encoding it is told
  // (empty: none). A file in Shift-JIS that holds a byte outside ASCII
  // begins with it, before the guard.
  std::string_view client_encoding_line = "";
  DropGuardKind drop_guard;
  // What follows a derived table's FROM clause so that the engine keeps it
  // apart instead of merging it into the query around it.
  std::string_view derived_table_fence;
  // The most CASE expressions the database nests.
  int case_depth_cap;
  // Whether the tree form may find a value by "CASE leaf WHEN n THEN ...":
  // ClickHouse 18.16 gives NULL on every row once one value is NULL, and
  // reads every value in the first one's type (-954 after 653 becomes
  // 64582); there the search is "CASE WHEN leaf = n THEN ...".
  bool simple_case = true;
  // How the tree form's outputs find their values: the fastest measured
  // (bench/tree_form_scoring.sh).
  TreeOutputs tree_outputs = TreeOutputs::kCaseSearch;
  // The function that an array's index, the rule number, is passed through
  // (empty: none). ClickHouse 18.16 types the number Nullable and refuses
  // such an index into an array that holds a NULL on a Distributed table
  // ("Bad cast from type DB::DataTypeNumber<double> to
  // DB::DataTypeNullable"); the number is never NULL (the search ends in
  // an ELSE), so assumeNotNull drops the Nullable.
  std::string_view array_index_function = "";
  ValuesTable values_table = ValuesTable::kValues;
  // The limits a statement can exceed, in the order their warnings are given.
  std::span<const SizeLimit> size_limits;
  // The SQL file of a style without INTO makes the result table from the
  // statement: what comes before the result's name, what comes between it
  // and the SELECT, and what follows the statement's FROM clause (before
  // the statement's end). A record that leaves them out takes the plain
  // "CREATE TABLE <result> AS".
  std::string_view creation_head = "CREATE TABLE ";
  std::string_view creation_body = " AS\n";
  std::string_view creation_tail = "";
  // Single-byte signs besides letters, digits and "_" that a bare name may
  // hold after its first character.
  std::string_view bare_inner_signs = "";
};

// The records, one per database.
namespace dialects {
extern const Dialect kMs;
extern const Dialect kMysql;
extern const Dialect kOracle;
extern const Dialect kPostgresql;
extern const Dialect kSqlite;
extern const Dialect kDuckdb;
extern const Dialect kClickhouse;
// Every other style word: the generic form.
extern const Dialect kStandard;
}  // namespace dialects

// Every record, the generic one last.
std::span<const Dialect* const> all_dialects();

// The record a style word stands for; null stands for "MS".
const Dialect& dialect_of(const char* style);

// True when some record answers to the style word (or it is null): any
// other word gives the generic form.
bool is_style_word(const char* style);
// Every record's style words, as "MS, MYSQL, MARIADB, ...".
std::string style_words_list();

// A style word resolved once: its database, and whether the statement takes
// the INTO form (the result table made by SELECT ... INTO, the output
// columns named "name = CASE"), which belongs to the word "MS" exactly.
struct StatementStyle {
  const Dialect* dialect;
  bool into_form;
};
StatementStyle resolve_style(const char* style);

// True when `name` is a reserved word of the database (compared without
// regard to ASCII case).
bool is_reserved_word(std::string_view name, const Dialect& dialect);

// Records are told apart by identity.
inline bool operator==(const Dialect& a, const Dialect& b) { return &a == &b; }

}  // namespace vandrel::sql
