// Documented limits of the databases that a statement can exceed, and the
// warnings that say so. The statement is written all the same: a server
// set up with larger limits runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generator/CVandrel.h"
#include "generator/sql_text.h"

namespace vandrel {

// SQL Server: identifiers and constants in one expression (error 8632).
inline constexpr uint64_t kMsExpressionTerms = 65535;
// SQL Server: a batch of 65,536 network packets of the default 4 KB.
inline constexpr uint64_t kMsBatchBytes = uint64_t{65536} * 4096;
// Oracle: arguments of one CASE expression.
inline constexpr uint64_t kOracleCaseArguments = 65535;
// Oracle: bytes of one string literal (ORA-01704).
inline constexpr uint64_t kOracleLiteralBytes = 4000;
// The default max_allowed_packet of MariaDB and of MySQL 8.0.
inline constexpr uint64_t kMariadbPacketBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMysqlPacketBytes = uint64_t{64} << 20;

// The warnings (Shift-JIS lines) for every limit of the dialect's database
// that the statement exceeds, in a fixed order; none for a statement within
// them. `file_bytes` is the size of the whole SQL file (guard included).
// A flat-form run is advised to write the tree form where that helps; a
// tree-form run (`tree_form`) is not.
std::vector<std::string> size_warnings(const StatementFigures& figures, sql::Dialect dialect,
                                       uint64_t file_bytes, bool tree_form);

}  // namespace vandrel
