#include "model/pmml_model_reader.h"

#include "common/format_text.h"
#include "common/messages.h"

namespace vandrel::model {

Status parse_pmml_model(std::string_view, const char* name, TreeModel*) {
  return Status::Unsupported(format_text(msg::kMsgPmmlModel, name, "not yet"));
}
Status read_pmml_model_file(const char* path, TreeModel* model) { return parse_pmml_model({}, path, model); }

}  // namespace vandrel::model
