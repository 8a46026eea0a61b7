/*
 * Tells a model file's kind from its content and passes it to the matching reader.
 * read_model_file() calls model_file_kind(), which looks at the first 64 bytes, and then starts
 * again from the beginning: XGBoost JSON is read whole into memory and parsed, PMML goes to its
 * own reader. The other kinds end in an unsupported status.
 */
#include "model/model_file.h"

#include <string>

#include "common/file_pieces.h"
#include "common/format_text.h"
#include "common/messages.h"
#ifdef VANDREL_HAVE_JSON
#include "model/xgboost_reader.h"
#endif
#ifdef VANDREL_HAVE_PMML
#include "model/pmml_model_reader.h"
#endif

namespace vandrel::model {

namespace {

// The whole file, or its first `limit` bytes.
bool read_bytes(Env* env, const char* path, size_t limit, std::string* bytes, Status* status) {
  bytes->clear();
  const Status read = read_file_in_pieces(env, path, [&](std::string_view piece, bool) {
    // Takes only what the limit still allows: with 50 bytes held and a limit of 64, a longer piece
    // adds 14. With npos as the limit each piece is taken whole.
    bytes->append(piece.substr(0, limit - bytes->size()));
    return bytes->size() < limit;
  });
  if (!read.ok()) {
    *status = read.with_text(format_text(msg::kMsgModelRead, path, read.text().c_str()));
    return false;
  }
  return true;
}

}  // namespace

bool model_file_kind(Env* env, const char* path, ModelKind* kind, Status* status) {
  std::string head;
  if (!read_bytes(env, path, 64, &head, status)) return false;
  *kind = sniff_model_kind(head);
  return true;
}

Status read_model_file(Env* env, const char* path, TreeModel* model) {
  Status status;
  ModelKind kind = ModelKind::kOther;
  if (!model_file_kind(env, path, &kind, &status)) return status;
  switch (kind) {
#ifdef VANDREL_HAVE_JSON
    case ModelKind::kXgboostJson: {
      std::string text;
      if (!read_bytes(env, path, std::string::npos, &text, &status)) return status;
      return parse_xgboost_json(text, path, model);
    }
#else
    case ModelKind::kXgboostJson: return Status::Unsupported(format_text(msg::kMsgModelNotBuilt, path));
#endif
    case ModelKind::kUbjson: return Status::Unsupported(format_text(msg::kMsgModelUbjson, path));
#ifdef VANDREL_HAVE_PMML
    case ModelKind::kPmml: return read_pmml_model_file(env, path, model);
#endif
    // Table files land here, and so does PMML when VANDREL_HAVE_PMML is not defined.
    default: return Status::Unsupported(format_text(msg::kMsgModelUnknownKind, path));
  }
}

}  // namespace vandrel::model
