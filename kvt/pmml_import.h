// kvt import-pmml: the leaf rules of a PMML decision tree (TreeModel)
// become a rule table written by the engine's save: rule key, variable,
// category, lower, upper, then the chosen outputs. Everything is read and
// checked before anything is written, so a refused document leaves no file.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "platform/engine_options.h"

#include "kvt/pmml_rules.h"

namespace vandrel::kvt {

// Names of the condition columns, and of the column that --outputs=id adds.
inline constexpr const char* kRuleColumnNames[] = {"rule", "variable", "category", "lower", "upper"};
inline constexpr char kNodeIdColumn[] = "NodeId";

// Makes the table file `out_path` from the PMML file `pmml_path`, with the
// outputs asked for (empty: the default of make_pmml_rules); the file is
// read, and the table engine run, with `engine`. A failed status names the
// file: "tree.pmml: line 12, Node: ...", with the kind the reading gave
// (not found, I/O error, corrupt, unsupported, too large), or the
// engine's reason.
Status import_pmml(const EngineOptions& engine, const char* pmml_path, const char* out_path,
                   const std::vector<PmmlOutput>& outputs);

}  // namespace vandrel::kvt
