// Reading a model file of any kind the system knows, told by its content
// (model/model_kind.h): an XGBoost model saved as JSON, or a PMML document
// with a TreeModel or a MiningModel of them.
#pragma once

#include "common/status.h"
#include "model/model_kind.h"
#include "model/tree_model.h"

namespace vandrel {
class Env;
}  // namespace vandrel

namespace vandrel::model {

// The kind of the file at `path`, from its first bytes. False with *status
// when it cannot be read.
bool model_file_kind(Env* env, const char* path, ModelKind* kind, Status* status);

// Reads the model at `path`. A table file, a UBJSON model or a file of no
// known kind is refused with a message naming the file; so is a file that
// cannot be read.
Status read_model_file(Env* env, const char* path, TreeModel* model);

}  // namespace vandrel::model
