#include "tool/size_warnings.h"

#include "common/format_text.h"
#include "common/messages.h"

namespace vandrel {

std::vector<std::string> size_warnings(const StatementFigures& figures, sql::Dialect dialect,
                                       uint64_t file_bytes, bool tree_form) {
  std::vector<std::string> warnings;
  // The warning of a flat-form run, and of a tree-form one.
  auto warn = [&](const char* flat_message, const char* tree_message, uint64_t figure) {
    warnings.push_back(format_text(tree_form ? tree_message : flat_message, std::to_string(figure).c_str()));
  };
  switch (dialect) {
    case sql::Dialect::kMs:
      if (figures.case_terms > kMsExpressionTerms) {
        warn(msg::kMsgWarnMsExpression, msg::kMsgWarnMsExpressionTree, figures.case_terms);
      }
      if (file_bytes > kMsBatchBytes) warn(msg::kMsgWarnMsBatch, msg::kMsgWarnMsBatchTree, file_bytes);
      break;
    case sql::Dialect::kOracle:
      if (figures.case_arguments > kOracleCaseArguments) {
        warn(msg::kMsgWarnOracleArguments, msg::kMsgWarnOracleArgumentsTree, figures.case_arguments);
      }
      if (figures.longest_literal > kOracleLiteralBytes) {
        warn(msg::kMsgWarnOracleLiteral, msg::kMsgWarnOracleLiteral, figures.longest_literal);
      }
      break;
    case sql::Dialect::kMysql:
      if (figures.bytes > kMariadbPacketBytes) {
        warn(msg::kMsgWarnMariadbPacket, msg::kMsgWarnMariadbPacketTree, figures.bytes);
      }
      if (figures.bytes > kMysqlPacketBytes) warn(msg::kMsgWarnMysqlPacket, msg::kMsgWarnMysqlPacketTree, figures.bytes);
      break;
    case sql::Dialect::kPostgresql:
    case sql::Dialect::kSqlite:
    case sql::Dialect::kStandard:
      break;
  }
  return warnings;
}

}  // namespace vandrel
