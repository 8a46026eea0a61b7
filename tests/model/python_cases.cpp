/*
 * Runs a Python training script at most once per program and turns the text files it leaves into
 * rows that tests can compare. python_cases makes a scratch folder, runs the script into it and
 * keeps the outcome, failure or skip included, in a static map that deletes the folders at exit.
 * scored_rows then reads a case from that folder, and differing_rows holds a statement's output
 * against those rows.
 */
#include "tests/model/python_cases.h"

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vandrel::testing {

namespace {

// Stops after consuming "|", so a second call on the same stream reads what follows it: "3 5 |
// 0.25" gives {3, 5}, then {0.25}.
std::vector<double> numbers(std::istringstream& in) {
  std::vector<double> values;
  std::string word;
  while (in >> word && word != "|") {
    double v = std::nan("");
    if (word != "nan") std::from_chars(word.data(), word.data() + word.size(), v);
    values.push_back(v);
  }
  return values;
}

struct Folders {
  std::map<std::string, PythonCases> made;
  ~Folders() {
    for (const auto& [script, cases] : made) {
      if (!cases.folder.empty()) std::system(("rm -rf " + cases.folder).c_str());
    }
  }
};

}  // namespace

// The returned reference stays valid while other scripts are added, because std::map does not move
// its elements.
const PythonCases& python_cases(const std::string& script) {
  static Folders folders;
  auto [it, fresh] = folders.made.try_emplace(script);
  PythonCases& cases = it->second;
  if (!fresh) return cases;
  // A writable array, as mkdtemp replaces the X's in place.
  char folder[] = "/tmp/vandrel-model-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    cases.failure = "no scratch folder";
    return cases;
  }
  cases.folder = folder;
  const std::string command = std::string(VANDREL_TEST_PYTHON) + " " + VANDREL_TEST_MODEL_DIR + "/" + script + " " +
                              cases.folder + " > " + cases.folder + "/log 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so it has to be unpacked before
  // comparing with 77.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    cases.skipped = true;
  } else if (status != 0) {
    cases.failure = script + " failed; see " + cases.folder + "/log";
  }
  return cases;
}

std::vector<ScoredRow> scored_rows(const PythonCases& cases, const std::string& name) {
  std::ifstream rows(cases.folder + "/" + name + ".rows");
  std::ifstream expected(cases.folder + "/" + name + ".expected");
  std::vector<ScoredRow> out;
  std::string row_line, expected_line;
  while (std::getline(rows, row_line) && std::getline(expected, expected_line)) {
    std::istringstream row_in(row_line), expected_in(expected_line);
    ScoredRow scored;
    scored.row = numbers(row_in);
    scored.leaves = numbers(expected_in);
    scored.expected = numbers(expected_in);
    out.push_back(std::move(scored));
  }
  return out;
}

// Needs an entry in got for each row; first is left untouched when no row differs.
int differing_rows(Predicted predicted, const std::vector<ScoredRow>& rows,
                   const std::vector<std::vector<double>>& got, std::string* first) {
  int differing = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<double>& want = rows[r].expected;
    const std::vector<double>& out = got[r];
    std::vector<double> probabilities;
    bool same = !out.empty();
    switch (predicted) {
      case Predicted::kValue: same = same && std::fabs(out[0] - want[0]) <= 1e-5; break;
      case Predicted::kClass: same = same && out[0] == want[0]; break;
      // The library gives only p for class 1: 0.3 becomes {0.7, 0.3}.
      case Predicted::kProbabilityOfOne: probabilities = {1 - want[0], want[0]}; break;
      case Predicted::kProbabilities: probabilities = want; break;
    }
    if (!probabilities.empty()) {
      // The statement's columns are the class, then one probability per class.
      same = same && out.size() == 1 + probabilities.size();
      for (size_t k = 0; same && k < probabilities.size(); ++k) {
        same = std::fabs(out[1 + k] - probabilities[k]) <= 1e-5;
      }
      std::vector<double> sorted = probabilities;
      std::sort(sorted.rbegin(), sorted.rend());
      const auto top = std::max_element(probabilities.begin(), probabilities.end()) - probabilities.begin();
      // With a near tie at the top, rounding may pick either class, so the class column is not
      // held against the row.
      same = same && (out[0] == static_cast<double>(top) || sorted[0] - sorted[1] < 1e-5);
    }
    if (!same && differing++ == 0) {
      *first = "row " + std::to_string(r) + ": got";
      for (double v : out) *first += " " + std::to_string(v);
      *first += ", expected";
      for (double v : want) *first += " " + std::to_string(v);
    }
  }
  return differing;
}

}  // namespace vandrel::testing
