/*
 * Holds the usage texts as constant character arrays, with no logic of its own. Adjacent literals
 * join into one string, so each line of output needs its own \n, and double quotes inside a text
 * are escaped. The header's extern declarations must be seen here: a const array at namespace
 * scope is otherwise local to its source file and other files could not link to it.
 */
#include "kvt/help_text.h"

namespace vandrel::kvt {

// The descriptions start at column 29, the width that the dump line needs. A longer synopsis, such
// as that of import-pmml, puts its description on the next line at the same indent. A new command
// needs an entry here, its own text below and a declaration in the header.
const char kMainHelp[] =
    "Usage: kvt COMMAND [ARGUMENTS]\n"
    "\n"
    "Inspect, export and create table files (.kvt).\n"
    "\n"
    "Commands:\n"
    "  info FILE                  layout, size and columns of a table file\n"
    "  dump FILE [--columns LIST] the table as CSV on standard output\n"
    "  import CSV OUT.kvt         a table file made from a CSV file\n"
    "  convert FILE               rewrite a column-major table file in row-major layout\n"
    "  import-pmml MODEL.pmml OUT.kvt [--outputs LIST]\n"
    "                             a rule table made from a PMML decision tree\n"
    "  tree [--dot] FILE          the decision tree that a rule table describes\n"
    "\n"
    "Run \"kvt COMMAND --help\" for the details of a command.\n"
    "\n"
    "Scratch files go to $ROOTDIR/temp/ds; without ROOTDIR, each run makes a\n"
    "private folder kvt-XXXXXX in the temporary folder ($TMPDIR, else /tmp)\n"
    "and removes it at its end.\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a wrong command line.\n"
    "\"kvt --version\" prints the version.\n";

// The sample has to agree with itself: two columns are announced, so they are numbered 0 and 1,
// and the category column alone carries a count.
const char kInfoHelp[] =
    "Usage: kvt info FILE\n"
    "\n"
    "Prints the layout of the table file (row-major or column-major), its\n"
    "column count and row count, and for each column its name and type, with\n"
    "the number of categories of a category column:\n"
    "\n"
    "  layout: row-major\n"
    "  columns: 2\n"
    "  rows: 2\n"
    "  column 0: a:category (2 categories)\n"
    "  column 1: x:real\n"
    "\n"
    "The file is only read, whatever its layout; no scratch file is made.\n";

// The quoting described here is that of append_csv_field, which also writes an empty field as ""
// when it is the only one in its record. A change to either belongs in both.
const char kDumpHelp[] =
    "Usage: kvt dump FILE [--columns NAME,...]\n"
    "\n"
    "Writes the table as CSV on standard output. The first line names the\n"
    "columns as name:type (type category, integer or real); then one line per\n"
    "row. Fields holding a comma, a double quote, CR or LF are quoted with\n"
    "double quotes (quotes doubled inside). Reals are written in the shortest\n"
    "form that reads back exactly, with inf, -inf and nan; category texts as\n"
    "their bytes, unconverted. Lines end with LF.\n"
    "\n"
    "  --columns NAME,...  only the named columns, in the file's order\n"
    "\n"
    "The file is not changed, whatever its layout.\n";

// Mirrors the rules in csv_import.h, which also limits lengths: 1022 bytes for a column name and
// 1023 for a category text. The two readings are why a pipe is refused: its bytes cannot be read a
// second time.
const char kImportHelp[] =
    "Usage: kvt import CSV OUT.kvt\n"
    "\n"
    "Makes a row-major table file from a CSV file (RFC 4180 quoting, lines\n"
    "ending with LF or CR LF). The first line names the columns as name:type,\n"
    "type one of category, integer (32-bit) and real (decimal, inf, -inf,\n"
    "nan). Texts are stored as their bytes, unconverted; a table file cannot\n"
    "hold a line feed, byte 0xFF or a NUL byte in a text.\n"
    "\n"
    "Bad input is refused with its line and what is wrong, and then no output\n"
    "file is written. An existing OUT.kvt is replaced. The CSV file is read\n"
    "twice (checked, then stored), so it must be a file, not a pipe.\n";

// Takes one path because the result replaces its input. A second run changes nothing, since the
// file is row-major by then.
const char kConvertHelp[] =
    "Usage: kvt convert FILE\n"
    "\n"
    "Rewrites a column-major table file in row-major layout, in place. The\n"
    "file is replaced only when the new one is complete. A row-major file is\n"
    "left as it is.\n";

// Rows bound a field by lower < x <= upper, so a strict x < 2.5 needs the upper bound
// 2.4999999999999996, the double just below 2.5. Where a class has no probability, its share of
// the record count is used: 30 records of 40 give 0.75.
const char kImportPmmlHelp[] =
    "Usage: kvt import-pmml MODEL.pmml OUT.kvt [--outputs score,probability,id]\n"
    "\n"
    "Makes a rule table from the decision tree (TreeModel) of a PMML 4.x\n"
    "document: one rule per leaf, in document order, with one row per field\n"
    "that the leaf's path tests. The columns are rule (the leaf's id, or its\n"
    "number when ids are missing or repeated), variable, category (a value\n"
    "of a categorical field), lower and upper (the range lower < x <= upper\n"
    "of a continuous field), then the outputs:\n"
    "\n"
    "  score        the leaf's score, named after the target field\n"
    "  probability  Prob.<class> for each class, from the ScoreDistribution\n"
    "               (its probability, else the record count's share)\n"
    "  id           NodeId, the rule's key\n"
    "\n"
    "Without --outputs: the score, and the probabilities when every leaf has a\n"
    "ScoreDistribution. x < t is written x <= the largest double below t, so\n"
    "the rules hold exactly. Conditions: SimplePredicate, SimpleSetPredicate\n"
    "(isIn, isNotIn), CompoundPredicate and, True, False. What rules cannot\n"
    "say exactly is refused with its line: or, xor, surrogate, isMissing,\n"
    "notEqual on a continuous field, missingValueStrategy other than none and\n"
    "nullPrediction, noTrueChildStrategy returnLastPrediction, other models\n"
    "(MiningModel, ...), and a tree whose rows can stop without a prediction\n"
    "where a later rule would still take them. Texts (names, categories,\n"
    "keys, scores) are converted from the document's UTF-8 to Shift-JIS (code\n"
    "page 932), the character set of table files; a text with a character\n"
    "that code page 932 lacks is refused with its line. A refused document\n"
    "leaves no output file; an existing OUT.kvt is replaced.\n";
// In the sample, rule 1 is alone on the side where the split holds, while rules 2 and 3 stay
// together as a flat set. Their order matters there, because they are tried in table order.
const char kTreeHelp[] =
    "Usage: kvt tree [--dot] FILE\n"
    "\n"
    "Prints the decision tree recovered from the rules of a rule table, as\n"
    "vandrel --form=tree writes it: each split (a threshold \"x <= t\" taken\n"
    "from the rules' bounds, or a category value set \"c in ('a', 'b')\"),\n"
    "then the rules that satisfy it and the rules that do not, each rule with\n"
    "its key and its outputs. Rules that no split separates cleanly\n"
    "(overlapping rules, or the depth cap) are shown as a flat set, tried in\n"
    "table order:\n"
    "\n"
    "  Petal_Length <= 2.450000\n"
    "    then: rule 1: Species=setosa\n"
    "    else: flat, 2 rules in table order\n"
    "      rule 2: Species=versicolor\n"
    "      rule 3: Species=virginica\n"
    "\n"
    "With --dot, the tree is written as a Graphviz graph instead.\n";

}  // namespace vandrel::kvt
