// CVandrel: the rule-table generator. Built on a rule table held in a
// DataSheet, it reads the table's rules once (vandrel::RuleSet: the cell
// texts, the rules, the output columns, shown in its fields) and, with
// make_select, writes the SQL statement that applies the rules to every row
// of the target table: one CASE expression per output column, one WHEN
// branch per rule and an ELSE branch with the missing-value fill. The rule
// table's layout is described in generator/rule_set.h. The statements are
// made by their form's writer (generator/flat_statement.h,
// generator/tree_statement.h) under the options its fields give
// (vandrel::StatementOptions), which can also be used without it.
//
// Usage:
//   CVandrel* g = new CVandrel(sheet, "IrisIn", "IrisOut", "MS");
//   strcpy(g->text_fill, ...);            // optional, before make_select
//   char* sql = nullptr;
//   int rc = g->make_select(&sql);        // 0, -1 or -2
//   if (rc == 0) { ...; vandrel::free_buffer(sql); }
//   else printf("%s", g->error_message());
//   delete g;                             // before the sheet
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/alloc.h"
#include "common/coding.h"
#include "common/status.h"
#include "generator/open_side.h"
#include "generator/rule_set.h"
#include "generator/sql_text.h"
#include "generator/statement_figures.h"
#include "generator/statement_options.h"
#include "generator/statement_sink.h"

class DataSheet;
namespace vandrel {
class FlatStatementWriter;
}

class CVandrel {
 public:
  // Whether the generator keeps the text of every cell in `cells` for its
  // whole life (kKept), or makes a cell's text from the sheet each time it
  // is needed (kOnDemand): `cells` then stays null, and the generator holds
  // only the texts of the category dictionaries, so that a large table is
  // not held a second time as text. Both give the same statement; the tree
  // form makes the cell table when it is first asked for.
  enum class CellTexts { kKept, kOnDemand };

  // `target` and `result` are copied; `style` null stands for "MS". The
  // sheet is borrowed and must outlive the generator; with kOnDemand its
  // cells must not change while the generator lives. The constructor
  // reports nothing: a table that cannot give a statement (fewer than five
  // columns, no rule) is refused by make_select.
  CVandrel(DataSheet* sheet, const char* target, const char* result, const char* style,
           CellTexts texts = CellTexts::kKept);
  virtual ~CVandrel();

  CVandrel(const CVandrel&) = delete;
  CVandrel& operator=(const CVandrel&) = delete;

  // The text of a cell, in cell_buffer (overwritten by the next call); the
  // empty text for a row or column outside the sheet. Real cells are written
  // with "%lf", infinities as "1.#INF00" and "-1.#INF00"; integer cells with
  // "%ld"; category cells are their dictionary text.
  const char* cell_text(int32_t row, int32_t column);
  // The text of a cell as `cells` keeps it, whether or not the generator
  // keeps a cell table; "" where there are no cells. Without a cell table a
  // number's text lives only until a few more cells are read; a category's
  // lives as long as the generator. NUL-terminated.
  std::string_view cell_view(int32_t row, int32_t column) const { return rules_->cell(row, column); }
  // The grouped rules that the statement is made from.
  const vandrel::RuleSet& rules() const { return *rules_; }
  // Every "." becomes "_" (a "." is never the trail byte of a Shift-JIS
  // character).
  static void replace_dots(char* text) { vandrel::RuleSet::replace_dots(text); }
  // A text holding "-1.#INF00" becomes "-1000000000000000", else one holding
  // "1.#INF00" becomes "1000000000000000". The text needs room for 17 bytes
  // and its NUL.
  static void replace_infinity(char* text);

  // Appends the condition of the category rows first_row to last_row
  // (inclusive) to `condition`: the parenthesised OR list of equalities, or,
  // for more than vandrel::sql::kInListThreshold rows naming one variable,
  // IN lists of at most the dialect's number of values joined by "or". 0 done, -1 an error was raised,
  // -2 memory.
  int32_t make_in_list(int32_t first_row, int32_t last_row, std::string* condition);
  // The same list for `count` category rows given by number, in that order.
  int32_t make_in_list(const int32_t* rows, int32_t count, std::string* condition);
  // Makes the WHEN ... THEN template of rule `rule` ("when <conditions> then
  // %c%s%c") in a new block allocated with vandrel::try_alloc; the caller
  // releases it with vandrel::free_buffer. 0 done; -1 the index is not below
  // rule_count or the rule cannot be written (error_message() says why);
  // -2 memory.
  // `length`, when given, receives the template's length.
  int32_t make_rule_case(int32_t rule, char** text, size_t* length = nullptr);
  // Makes the whole statement in a new NUL-terminated block allocated with
  // vandrel::try_alloc; the caller owns it and releases it with
  // vandrel::free_buffer. Fills rule_texts. Results: 0 done; -1 the table
  // cannot give a statement (no cell table, fewer than five columns, no
  // rule, a bound that is not a number, an output column name that is empty
  // or that names the same column as another once "." is "_" and case is
  // set aside, an empty variable name); -2 memory. On -1 and -2 *statement
  // is left null and error_message() gives the reason.
  int32_t make_select(char** statement);
  // The same statement in the tree form: the rule that a row meets is found
  // once, by nested CASE expressions that follow the tree the rules describe
  // (at most `max_depth` levels; 0 or more than the style's cap: the cap),
  // and every output column picks its value by that rule's number. Same
  // result columns, fills and closing clause, same results and contract as
  // make_select.
  int32_t make_tree_select(char** statement, int max_depth);
  // The tree form handed to `put` in pieces as it is made, so that it is
  // never held whole; a piece lives only during its call. Same results,
  // figures and error_message() as make_tree_select; on -1 nothing has
  // been handed over, on -2 possibly a beginning (the caller throws it
  // away). Needs no cell table.
  int32_t write_tree_select(const std::function<void(std::string_view)>& put, int max_depth);
  // The tree form's outputs found another way than the style's record says
  // (for measuring the ways against each other).
  void set_tree_outputs(vandrel::sql::TreeOutputs outputs) { tree_outputs_ = outputs; }

  // The figures of the statement that the last successful make_select made.
  const StatementFigures& figures() const { return figures_; }
  // The same statement, handed to `put` in pieces in order instead of in
  // one block, so that it is never held whole; a piece lives only during
  // its call. Same results and error_message() as make_select; on -1
  // nothing has been handed over, on -2 possibly a beginning (the caller
  // throws it away). Fills rule_texts; a second call for the same database
  // and delimiting uses them again (the statement is written to a file and
  // then shown).
  int32_t write_select(const std::function<void(std::string_view)>& put);
  // The same statement handed to a sink that can put again what it was
  // given: each rule's template is made as the first CASE expression is
  // written and put again by the sink for every later one, so that no
  // template is kept. Every refusal of make_select comes before anything
  // is handed over; on -2 possibly a beginning (the caller throws it away).
  // Leaves rule_texts empty.
  int32_t write_select(StatementSink& sink);

  // Why the last make_select / make_rule_case failed: Shift-JIS text, one
  // complete line ending in a line feed, ready to print; "" when none.
  const char* error_message() const { return status_.text().c_str(); }
  // The last statement's failure with its kind (ok after a success).
  const vandrel::Status& status() const { return status_; }
  // What make_select noticed but wrote anyway (a rule that can never
  // match): Shift-JIS lines, each ending in a line feed; "" when none.
  const char* warning_message() const { return warnings_.c_str(); }

  // What the statement does with the predictions (vandrel::ResultDelivery):
  // with kStyled, the style "MS" stores them in the result table with INTO
  // and every other style only selects them.
  using ResultDelivery = vandrel::ResultDelivery;
  ResultDelivery delivery = ResultDelivery::kStyled;
  // Columns of the target table copied into the result beside the
  // predictions, first, under their own names (a row id to join the
  // predictions back by). A name that is empty, or that names the same
  // column as an output column, another kept column or the tree form's
  // rule number, is refused by make_select.
  std::vector<std::string> kept_columns;
  // Every name of the user's (variables, output and kept columns, target
  // and result) delimited exactly as written, instead of only where the
  // database needs it.
  bool quote_names = false;

  // Fields, in the order the generator keeps them.
  char style[1024];      // DB style; "MS" when none was given
  char text_fill[1024];  // ELSE of category output columns; default ""
  char real_fill[1024];  // ELSE of real output columns; default "0.0"
  char int_fill[1024];   // ELSE of integer output columns; default "0"
  DataSheet* sheet;      // the rule table; not owned
  // cells[row][column]: the text of every cell (dots replaced in the
  // variable names, infinite bounds replaced). The texts live as long as
  // the generator; null when the table has no rows, and with
  // CellTexts::kOnDemand. These fields and the lists below show the rule
  // set's and must not be changed.
  char*** cells;
  char** column_names;  // column names with every "." replaced by "_"
  int32_t row_count;
  int32_t column_count;
  int32_t output_count;     // column_count: an upper bound on the lists below
  int32_t* output_columns;  // 1-based column numbers of the outputs, then -1
  int32_t* output_types;    // their column types (1, 2 or 3), then -1
  char target_table[1024];  // FROM
  char result_table[1024];  // INTO (style "MS" only)
  char cell_buffer[40960];  // what cell_text returns
  int32_t* rule_first;      // first row of each rule
  int32_t* rule_last;       // last row of each rule, inclusive
  int32_t rule_count;
  // The template of each rule (blocks from vandrel::try_alloc); null until
  // make_select fills them.
  char** rule_texts;
  // The layout's columns (vandrel::RuleSet::kKeyColumn...).
  int32_t key_column;
  int32_t variable_column;
  int32_t category_column;
  int32_t lower_column;
  int32_t upper_column;
  int32_t first_output_column;

 private:
  // cell_text with its length.
  std::string_view cell_text_view(int32_t row, int32_t column);
  // The options of the next statement, made from the fields as they are
  // now (they may be set between statements).
  const vandrel::StatementOptions& take_options(int max_depth = 0);
  // The flat writer, made once: it keeps its templates between statements.
  vandrel::FlatStatementWriter& flat();
  // What a writer gathered, shown by figures() and warning_message(); then
  // the public result of its status, in this one place:
  // 0 when ok; -2 for no memory and -1 for any other failure, with
  // error_message() its text.
  int32_t result_of(const vandrel::Status& status);
  template <typename Writer>
  int32_t result_of(const vandrel::Status& status, const Writer& writer) {
    figures_ = writer.figures();
    warnings_ = writer.warnings();
    return result_of(status);
  }

  // The rules, read from the sheet when the generator is made.
  std::unique_ptr<vandrel::RuleSet> rules_;
  vandrel::StatementOptions options_;
  std::unique_ptr<vandrel::FlatStatementWriter> flat_;
  std::optional<vandrel::sql::TreeOutputs> tree_outputs_;
  vandrel::Status status_;
  StatementFigures figures_;
  std::string warnings_;
};
