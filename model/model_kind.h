// What a file holds, told from its first bytes (never from its name): a
// table file (.kvt), an XGBoost model saved as JSON or as UBJSON, a PMML
// document, or something else.
#pragma once

#include <string_view>

namespace vandrel::model {

enum class ModelKind { kTableFile, kXgboostJson, kUbjson, kPmml, kOther };

// `head`: the file's first bytes (64 are enough; fewer when the file is
// shorter). A table file starts with its column count (1 to 32,767), its row
// count (0 or more) and its column types (1, 2 or 3), little-endian 32-bit;
// JSON with "{" and then white space, a quote or "}"; UBJSON with "{" and a
// type marker; PMML with "<" (after a byte order mark and white space).
ModelKind sniff_model_kind(std::string_view head);

}  // namespace vandrel::model
