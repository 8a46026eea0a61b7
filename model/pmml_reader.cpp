/*
 * Turns PMML text into the plain structures of a PmmlTree or a PmmlDocument, with expat driving
 * the work through callbacks. Reader keeps a stack of open elements; a start tag is judged by the
 * frame on top of the stack, fills in the structure that frame points to, and pushes a frame of
 * its own, while an end tag pops it and checks that what it needed has arrived. The first refusal
 * is stored in a status and stops the parser, and later callbacks do nothing. The same Reader
 * serves two modes, told apart by document_: null for a single tree meant for rules, set for
 * documents of models.
 */
#include "model/pmml_reader.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/file_pieces.h"
#include "common/format_text.h"
#include "common/messages.h"
#include "common/typed_names.h"
#include "platform/system_text.h"

namespace vandrel::model {

std::string PmmlPlace::text() const {
  return "line " + std::to_string(line) + (*element != '\0' ? std::string(", ") + element : "") + ": ";
}

namespace {

// Model elements of PMML 4.x other than TreeModel: refused by name.
constexpr const char* kOtherModels[] = {
    "AnomalyDetectionModel", "AssociationModel",   "BaselineModel",     "BayesianNetworkModel",
    "ClusteringModel",       "GaussianProcessModel", "GeneralRegressionModel", "MiningModel",
    "NaiveBayesModel",       "NearestNeighborModel", "NeuralNetwork",     "RegressionModel",
    "RuleSetModel",          "Scorecard",           "SequenceModel",     "SupportVectorMachineModel",
    "TextModel",             "TimeSeriesModel",
};

// The list also holds MiningModel and RegressionModel, which documents can read, so callers that
// accept those must test for them before asking here.
bool is_other_model(std::string_view name) {
  for (const char* model : kOtherModels) {
    if (name == model) return true;
  }
  return false;
}

// The element names that places point at.
const char* element_literal(std::string_view name) {
  // A place keeps a bare pointer to its element name, while the name expat passes lives only as
  // long as the callback. Returning the literal from this table gives a pointer that stays valid
  // for the whole run. A name not in the table yields "", which fail_here takes as the sign to use
  // the callback's own name.
  static constexpr const char* kNames[] = {
      "PMML",         "DataDictionary",     "DataField",        "Value",
      "TreeModel",    "MiningSchema",       "MiningField",      "Node",
      "SimplePredicate", "SimpleSetPredicate", "CompoundPredicate", "True",
      "False",        "Array",              "ScoreDistribution",
      "MiningModel",  "Segmentation",       "Segment",          "RegressionModel",
      "RegressionTable", "NumericPredictor", "Output",          "OutputField",
  };
  for (const char* known : kNames) {
    if (name == known) return known;
  }
  return "";
}

// What the reader is inside of, which decides how the next start tag is understood. Elements that
// need no frame for their content, such as Value, True or SimplePredicate, are handled at their
// start tag and then pushed as kIgnored.
enum class Frame {
  kPmml,
  kDataDictionary,
  kDataField,
  kTreeModel,
  kMiningSchema,
  kTargets,
  kNode,
  kCompound,
  kSimpleSet,
  kArray,
  kMiningModel,
  kSegmentation,
  kSegment,
  kRegressionModel,
  kRegressionTable,
  kOutput,
  kIgnored,  // an element whose content does not matter, and all inside it
};

// One entry of the stack. The pointers lead into the structure being filled and own nothing; which
// of them is set depends on the frame. Several point at the last member of a vector, which holds
// because that vector grows only when a sibling starts, and by then this element has been closed
// and popped.
struct Open {
  explicit Open(Frame f) : frame(f) {}
  Frame frame;
  PmmlNode* node = nullptr;
  PmmlPredicate* predicate = nullptr;
  PmmlField* field = nullptr;
  PmmlModel* model = nullptr;      // kMiningModel, kRegressionModel, kOutput, kTreeModel (documents)
  PmmlSegment* segment = nullptr;  // kSegment
  PmmlRegressionTable* table = nullptr;
  // Line of the start tag, kept because the checks made at the end tag report where the element
  // began.
  long line = 0;
  std::string array_count;  // Array: its n attribute
};

const char* attribute(const XML_Char** attrs, const char* name) {
  // Expat passes names and values alternately in one array ended by a null, so names sit at even
  // positions and each value follows its name.
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
  }
  return nullptr;
}

// The four characters XML counts as white space, tested by hand so that the locale has no say.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The parser holds the address of this object as its user data, so a Reader must stay where it was
// made; copying is deleted, which also avoids freeing the parser twice. The output structure is
// borrowed and must outlive the reading.
class Reader {
 public:
  // Makes a failed status of one kind from its text.
  using MakeStatus = Status (*)(std::string);

  // One TreeModel, for rules.
  explicit Reader(PmmlTree* tree)
      : tree_(tree), fields_(&tree->fields), target_(&tree->target), parser_(XML_ParserCreate(nullptr)) {
    init();
  }
  // A document of tree models.
  explicit Reader(PmmlDocument* document)
      : document_(document), fields_(&document->fields), target_(&document->target),
        parser_(XML_ParserCreate(nullptr)) {
    init();
  }
  // Both constructors end here. The handlers are static functions, as expat's C interface
  // requires, and find their Reader again through the user data.
  void init() {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::on_start, &Reader::on_end);
    XML_SetCharacterDataHandler(parser_, &Reader::on_text);
  }
  ~Reader() { XML_ParserFree(parser_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Takes the document in any number of pieces, with `last` set on the final one. Expat keeps its
  // state between calls, so a piece may end in the middle of a tag or a character. Only after the
  // last piece does finish check the document as a whole.
  bool feed(const char* bytes, size_t size, bool last) {
    if (parser_ == nullptr) {
      status_ = Status::NoMemory("line 1: the XML parser cannot be made");
      return false;
    }
    // Pieces larger than expat's int length go in several calls.
    constexpr size_t kPiece = 1 << 30;
    // The loop runs at least once, so an empty last piece still tells expat that the document has
    // ended. With 2.5 GiB in one call the pieces are 1 GiB, 1 GiB and 0.5 GiB, and only the third,
    // where n equals what is left, may be final.
    do {
      size_t n = size < kPiece ? size : kPiece;
      bool final_piece = last && n == size;
      if (XML_Parse(parser_, bytes, static_cast<int>(n), final_piece ? 1 : 0) != XML_STATUS_OK) {
        // XML_Parse also fails when a handler has stopped the parser. The status then already
        // holds the real reason, which must not be replaced by expat's message about an aborted
        // parse.
        if (status_.ok()) {
          status_ = Status::Corrupt("line " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
                                    ": not well-formed XML (" + XML_ErrorString(XML_GetErrorCode(parser_)) + ")");
        }
        return false;
      }
      bytes += n;
      size -= n;
    } while (size > 0);
    return !last || finish();
  }

  // Why the document was refused, once feed has returned false.
  const Status& status() const { return status_; }

 private:
  static void on_start(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<Reader*>(self)->start(name, attrs);
  }
  static void on_end(void* self, const XML_Char* name) { static_cast<Reader*>(self)->end(name); }
  static void on_text(void* self, const XML_Char* text, int size) {
    Reader* reader = static_cast<Reader*>(self);
    // Text matters only directly inside an Array. Expat may deliver one run of text in several
    // calls, so it is appended here and split at the end tag; an element nested in the Array has
    // its own frame on top, which keeps its text out.
    if (!reader->stack_.empty() && reader->stack_.back().frame == Frame::kArray) {
      reader->array_text_.append(text, static_cast<size_t>(size));
    }
  }

  // During a handler this is the line where the current tag or text begins.
  long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser_)); }
  PmmlPlace place(const char* name) const { return {line(), element_literal(name)}; }

  // The first failure is kept: `kind` makes it (Status::Corrupt for a
  // document that is not PMML as written, Status::Unsupported for one that
  // asks for what the reading cannot follow).
  void fail(MakeStatus kind, const PmmlPlace& at, const std::string& message) {
    // Stopping with XML_FALSE means the parse cannot be resumed. Some callbacks may still arrive
    // after the stop, which is why start and end look at the status first.
    if (status_.ok()) status_ = kind(at.text() + message);
    XML_StopParser(parser_, XML_FALSE);
  }
  void fail_here(MakeStatus kind, const char* name, const std::string& message) {
    PmmlPlace at = place(name);
    // Elements such as Target or CategoricalPredictor are not among the known literals, so their
    // place has no name to print and the message is put together from the callback's name.
    if (*at.element == '\0') {
      // An element the reader does not keep: name it all the same.
      status_ = kind("line " + std::to_string(at.line) + ", " + name + ": " + message);
      XML_StopParser(parser_, XML_FALSE);
      return;
    }
    fail(kind, at, message);
  }

  // A text of the document (`what`: the attribute, or the element whose
  // content it is) as the table file keeps texts: in Shift-JIS. False after
  // failing when code page 932 cannot hold one of its characters.
  bool table_text(const PmmlPlace& at, const char* what, std::string_view utf8, std::string* out) {
    // On failure refused_at is the offset of the character that could not be converted, and the
    // message names that character's code point.
    size_t refused_at = 0;
    if (utf8_to_cp932(utf8, out, &refused_at)) return true;
    fail(Status::Unsupported, at, format_text(msg::kMsgNotCp932, what, utf8_code_point(utf8.substr(refused_at))));
    return false;
  }
  bool table_text(const char* name, const char* what, const char* utf8, std::string* out) {
    return table_text(place(name), what, utf8, out);
  }

  // A required attribute, or null after failing.
  const char* need(const char* name, const XML_Char** attrs, const char* attr) {
    // The value returned belongs to expat and is valid only during the current callback, so
    // callers have to copy what they keep.
    const char* value = attribute(attrs, attr);
    if (value == nullptr) fail_here(Status::Corrupt, name, std::string("the attribute ") + attr + " is missing");
    return value;
  }

  // An element opened inside the PMML root; false after failing.
  bool start_in_pmml(std::string_view element, const XML_Char* name, const XML_Char** attrs, Open& open) {
    if (element == "DataDictionary") {
      open.frame = Frame::kDataDictionary;
    } else if (document_ != nullptr && (element == "TreeModel" || element == "MiningModel")) {
      if (seen_model_) {
        fail_here(Status::Unsupported, name, "a second model; the document must hold one TreeModel or MiningModel");
        return false;
      }
      // Set at the model's start tag, so a second model next to the first is refused, and finish
      // can tell that there was one. Models inside a Segment do not pass through here.
      seen_model_ = true;
      if (!start_document_model(&document_->model, name, attrs, &open)) return false;
    } else if (element == "TreeModel") {
      if (!start_model(name, attrs)) return false;
      open.frame = Frame::kTreeModel;
    } else if (document_ != nullptr && is_other_model(element)) {
      fail_here(Status::Unsupported, name, std::string("a ") + name + ", not a TreeModel or a MiningModel of trees");
      return false;
    } else if (is_other_model(element)) {
      fail_here(Status::Unsupported, name, std::string("a ") + name +
                          ", not a TreeModel; only a single decision tree can be written as rules");
      return false;
    }
    return true;
  }

  // An element opened inside a DataDictionary; false after failing.
  bool start_in_data_dictionary(std::string_view element, const XML_Char* name, const XML_Char** attrs, Open& open) {
    if (element == "DataField") {
      const char* field_name = need(name, attrs, "name");
      const char* optype = need(name, attrs, "optype");
      // Both attributes are asked for before the check; if both are missing, the message about
      // name stands, since fail keeps the first one.
      if (field_name == nullptr || optype == nullptr) return false;
      std::string_view type = optype;
      if (type != "continuous" && type != "categorical" && type != "ordinal") {
        fail_here(Status::Corrupt, name, "the optype \"" + std::string(type) + "\" is not continuous, categorical or ordinal");
        return false;
      }
      std::string kept_name;
      if (!table_text(name, "name", field_name, &kept_name)) return false;
      // Ordinal fields get the same flag as categorical ones: the test asks only whether the type
      // differs from continuous.
      fields_->push_back({std::move(kept_name), type != "continuous", {}, place(name)});
      open.frame = Frame::kDataField;
      // The pointer into the vector lasts while this DataField is open, because a further field is
      // added only by the next DataField of the dictionary.
      open.field = &fields_->back();
    }
    return true;
  }

  // An element opened inside a DataField; false after failing.
  bool start_in_data_field(std::string_view element, const XML_Char* name, const XML_Char** attrs, Open& parent) {
    if (element == "Value") {
      const char* property = attribute(attrs, "property");
      // A Value without a property counts as valid. Values marked otherwise, such as missing or
      // invalid, are passed over and do not join the field's list.
      if (property == nullptr || std::strcmp(property, "valid") == 0) {
        const char* value = need(name, attrs, "value");
        std::string kept;
        if (value == nullptr || !table_text(name, "value", value, &kept)) return false;
        parent.field->values.push_back(std::move(kept));
      }
    }
    return true;
  }

  // The parts every model element may hold: its MiningSchema, its Targets
  // and, `with_output`, its Output. False for any other element.
  static bool opens_model_part(std::string_view element, const Open& parent, Open& open, bool with_output) {
    if (element == "MiningSchema") {
      open.frame = Frame::kMiningSchema;
    } else if (element == "Targets") {
      open.frame = Frame::kTargets;
    } else if (with_output && element == "Output") {
      open.frame = Frame::kOutput;
      // The Output frame carries the model on, so that start_in_output can add the field names to
      // the model that owns them.
      open.model = parent.model;
    } else {
      return false;
    }
    return true;
  }

  // An element opened inside a MiningModel; false after failing.
  bool start_in_mining_model(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                             Open& parent, Open& open) {
    if (opens_model_part(element, parent, open, true)) return true;
    if (element == "Segmentation") {
      const char* method = need(name, attrs, "multipleModelMethod");
      if (method == nullptr) return false;
      // The method is stored as written and not judged here, so an unknown combination passes this
      // reader.
      parent.model->method = method;
      open.frame = Frame::kSegmentation;
      open.model = parent.model;
    }
    return true;
  }

  // An element opened inside a Segmentation; false after failing.
  bool start_in_segmentation(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                             Open& parent, Open& open) {
    if (element == "Segment") {
      // The new segment is added first and then filled in place; its address stays good until the
      // next Segment starts, when this one is already closed.
      parent.model->segments.emplace_back();
      PmmlSegment& segment = parent.model->segments.back();
      segment.place = place(name);
      // Both attributes are optional. An absent one leaves the segment's member as it was made,
      // and the weight is not checked to be a number at this point.
      if (const char* id = attribute(attrs, "id")) segment.id = id;
      if (const char* weight = attribute(attrs, "weight")) segment.weight = weight;
      open.frame = Frame::kSegment;
      open.segment = &segment;
    }
    return true;
  }

  // An element opened inside a Segment; false after failing.
  bool start_in_segment(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                        Open& parent, Open& open) {
    if (element == "True") {
      // Records that the predicate True was seen. The model element below insists on this flag, so
      // within a Segment the predicate has to come before the model.
      parent.segment->always = true;
    } else if (is_predicate(element)) {
      fail_here(Status::Unsupported, name, "a Segment whose predicate is not True; only segments that score every row can be read");
      return false;
    } else if (element == "TreeModel" || element == "MiningModel" || element == "RegressionModel") {
      if (!parent.segment->always) {
        fail_here(Status::Corrupt, name, "the Segment's predicate is missing (it must be True)");
        return false;
      }
      if (!start_document_model(&parent.segment->model, name, attrs, &open)) return false;
    } else if (is_other_model(element)) {
      fail_here(Status::Unsupported, name, std::string("a ") + name +
                          " in a Segment; only TreeModel, MiningModel and RegressionModel can be read");
      return false;
    }
    return true;
  }

  // An element opened inside a RegressionModel; false after failing.
  bool start_in_regression_model(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                                 Open& parent, Open& open) {
    if (opens_model_part(element, parent, open, true)) return true;
    if (element == "RegressionTable") {
      const char* intercept = need(name, attrs, "intercept");
      if (intercept == nullptr) return false;
      const char* category = attribute(attrs, "targetCategory");
      // A table without targetCategory gets an empty category. The intercept is handed over as
      // text, without a check that it is a number.
      parent.model->tables.push_back({category != nullptr ? category : "", intercept, {}, place(name)});
      open.frame = Frame::kRegressionTable;
      open.table = &parent.model->tables.back();
    }
    return true;
  }

  // An element opened inside a RegressionTable; false after failing.
  bool start_in_regression_table(std::string_view element, const XML_Char* name, const XML_Char** attrs, Open& parent) {
    if (element == "NumericPredictor") {
      const char* field = need(name, attrs, "name");
      // The coefficient is looked up only if the name was there, so a null coefficient covers both
      // failures with one test.
      const char* coefficient = field != nullptr ? need(name, attrs, "coefficient") : nullptr;
      if (coefficient == nullptr) return false;
      const char* exponent = attribute(attrs, "exponent");
      // Compared as text: an absent exponent or exactly "1" passes, and any other spelling is
      // refused.
      if (exponent != nullptr && std::strcmp(exponent, "1") != 0) {
        fail_here(Status::Unsupported, name, std::string("exponent=\"") + exponent + "\" cannot be read (only 1 can)");
        return false;
      }
      parent.table->predictors.emplace_back(field, coefficient);
    } else if (element == "CategoricalPredictor" || element == "PredictorTerm") {
      fail_here(Status::Unsupported, name, std::string("a ") + name + " cannot be read (only NumericPredictor can)");
      return false;
    }
    return true;
  }

  // An element opened inside a Output; false after failing.
  bool start_in_output(std::string_view element, const XML_Char* name, const XML_Char** attrs, Open& parent) {
    if (element == "OutputField") {
      const char* field = need(name, attrs, "name");
      if (field == nullptr) return false;
      parent.model->output_fields.emplace_back(field);
    }
    return true;
  }

  // An element opened inside a TreeModel; false after failing.
  bool start_in_tree_model(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                           Open& parent, Open& open) {
    // A TreeModel's Output is not read.
    if (opens_model_part(element, parent, open, false)) return true;
    if (element == "Node") {
      // has_root guards the single root member; a second Node directly under the TreeModel would
      // otherwise be read over the first.
      if (tree_->has_root) {
        fail_here(Status::Corrupt, name, "a second root Node; a TreeModel has one");
        return false;
      }
      tree_->has_root = true;
      // start_node returns a fresh Open that replaces the one prepared by start, so the model
      // pointer must be set after this assignment and not before.
      open = start_node(&tree_->root, name, attrs);
      open.model = parent.model;
    }
    return true;
  }

  // An element opened inside a MiningSchema; false after failing.
  bool start_in_mining_schema(std::string_view element, const XML_Char* name, const XML_Char** attrs) {
    if (element == "MiningField") {
      const char* usage = attribute(attrs, "usageType");
      // The first field marked target or predicted gives the target, and later ones are skipped
      // because target_ is no longer empty. In a document all models share this one target_, so
      // schemas of inner segments do not change a name already found.
      if (usage != nullptr && (std::strcmp(usage, "target") == 0 || std::strcmp(usage, "predicted") == 0) &&
          target_->empty()) {
        const char* field_name = need(name, attrs, "name");
        if (field_name == nullptr || !table_text(name, "name", field_name, target_)) return false;
      }
    }
    return true;
  }

  // An element opened inside a Targets; false after failing.
  bool start_in_targets(std::string_view element, const XML_Char* name, const XML_Char** attrs) {
    // A Target that rescales, rounds or clips the score changes what
    // the leaves predict.
    if (element == "Target") {
      for (const char* attr : {"rescaleFactor", "rescaleConstant", "castInteger", "min", "max"}) {
        // The presence of the attribute is enough for a refusal, whatever its value:
        // rescaleFactor="1" is refused as well.
        if (attribute(attrs, attr) != nullptr) {
          fail_here(Status::Unsupported, name, std::string("the attribute ") + attr +
                              " changes the score, which rules cannot follow");
          return false;
        }
      }
    }
    return true;
  }

  // An element opened inside a Node; false after failing.
  bool start_in_node(std::string_view element, const XML_Char* name, const XML_Char** attrs, Open& parent, Open& open) {
    if (element == "Node") {
      // The child is built inside its parent's vector and filled through a pointer. Adding a
      // sibling may move the children already there, but those are closed by then and no frame on
      // the stack points into them.
      parent.node->children.emplace_back();
      open = start_node(&parent.node->children.back(), name, attrs);
    } else if (element == "ScoreDistribution") {
      const char* value = need(name, attrs, "value");
      std::string kept;
      if (value == nullptr || !table_text(name, "value", value, &kept)) return false;
      const char* count = attribute(attrs, "recordCount");
      const char* probability = attribute(attrs, "probability");
      // A missing recordCount or probability is kept as an empty text, so a reader of the
      // distribution can tell absent from zero.
      parent.node->distribution.push_back(
          {std::move(kept), count != nullptr ? count : "", probability != nullptr ? probability : "", place(name)});
    } else if (is_other_model(element) || element == "TreeModel") {
      fail_here(Status::Unsupported, name, std::string("a ") + name + " inside a Node cannot be written as rules");
      return false;
    } else if (is_predicate(element)) {
      // The flag is set here and checked in end, which together hold a Node to exactly one
      // predicate.
      if (parent.node->has_predicate) {
        fail_here(Status::Corrupt, name, "a second predicate in one Node");
        return false;
      }
      parent.node->has_predicate = true;
      // The returned Open decides how the predicate's content is read: kCompound and kSimpleSet
      // take children, while the simple kinds come back as kIgnored.
      open = start_predicate(&parent.node->predicate, name, attrs);
    }
    return true;
  }

  // An element opened inside a Compound; false after failing.
  bool start_in_compound(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                         Open& parent, Open& open) {
    if (is_predicate(element)) {
      parent.predicate->parts.emplace_back();
      open = start_predicate(&parent.predicate->parts.back(), name, attrs);
    }
    return true;
  }

  // An element opened inside a SimpleSet; false after failing.
  bool start_in_simple_set(std::string_view element, const XML_Char* name, const XML_Char** attrs,
                           Open& parent, Open& open) {
    if (element == "Array") {
      if (parent.predicate->kind == PmmlPredicate::Kind::kSimpleSet && have_array_) {
        fail_here(Status::Corrupt, name, "a second Array in one SimpleSetPredicate");
        return false;
      }
      // Shared by the whole reader, which is enough because set predicates do not nest;
      // start_predicate clears it for each new SimpleSetPredicate, and end asks for it when that
      // element closes.
      have_array_ = true;
      open.frame = Frame::kArray;
      open.predicate = parent.predicate;
      const char* n = attribute(attrs, "n");
      open.array_count = n != nullptr ? n : "";
      // Removes the text of the previous Array, which would otherwise run into this one's members.
      array_text_.clear();
    }
    return true;
  }

  // Finds the handler for the innermost open element, lets it fill the output, and pushes a frame
  // for the new element. A handler that fails returns before the push; the stack is then out of
  // step with the document, which does no harm because end stops working once the status is bad.
  void start(const XML_Char* name, const XML_Char** attrs) {
    if (!status_.ok()) return;
    // Counts elements of every frame, ignored ones included, so the stack never holds more than
    // kMaxPmmlDepth entries. The check comes before anything is added to the output.
    if (stack_.size() >= static_cast<size_t>(kMaxPmmlDepth)) {
      fail_here(Status::TooLarge, name, "elements nest more than " + std::to_string(kMaxPmmlDepth) + " deep");
      return;
    }
    std::string_view element = name;
    if (stack_.empty()) {
      if (element != "PMML") {
        status_ = Status::Corrupt("line " + std::to_string(line()) + ", " + name +
                                  ": not a PMML document (its root element is not PMML)");
        XML_StopParser(parser_, XML_FALSE);
        return;
      }
      // Kept for finish, which finds out only at the end that no model came and then points at the
      // root element.
      pmml_line_ = line();
      stack_.push_back(Open(Frame::kPmml));
      return;
    }
    // This is a reference into the stack's vector, so nothing may be pushed until the handler is
    // done with it; the push is the last step of this method for that reason.
    Open& parent = stack_.back();
    // Starts as ignored, so an element that no handler claims, such as Header or an Extension, is
    // skipped together with its content, since the kIgnored case below leaves the frame unchanged
    // for its children.
    Open open(Frame::kIgnored);
    open.line = line();
    switch (parent.frame) {
      case Frame::kPmml:
        if (!start_in_pmml(element, name, attrs, open)) return;
        break;
      case Frame::kDataDictionary:
        if (!start_in_data_dictionary(element, name, attrs, open)) return;
        break;
      case Frame::kDataField:
        if (!start_in_data_field(element, name, attrs, parent)) return;
        break;
      case Frame::kMiningModel:
        if (!start_in_mining_model(element, name, attrs, parent, open)) return;
        break;
      case Frame::kSegmentation:
        if (!start_in_segmentation(element, name, attrs, parent, open)) return;
        break;
      case Frame::kSegment:
        if (!start_in_segment(element, name, attrs, parent, open)) return;
        break;
      case Frame::kRegressionModel:
        if (!start_in_regression_model(element, name, attrs, parent, open)) return;
        break;
      case Frame::kRegressionTable:
        if (!start_in_regression_table(element, name, attrs, parent)) return;
        break;
      case Frame::kOutput:
        if (!start_in_output(element, name, attrs, parent)) return;
        break;
      case Frame::kTreeModel:
        if (!start_in_tree_model(element, name, attrs, parent, open)) return;
        break;
      case Frame::kMiningSchema:
        if (!start_in_mining_schema(element, name, attrs)) return;
        break;
      case Frame::kTargets:
        if (!start_in_targets(element, name, attrs)) return;
        break;
      case Frame::kNode:
        if (!start_in_node(element, name, attrs, parent, open)) return;
        break;
      case Frame::kCompound:
        if (!start_in_compound(element, name, attrs, parent, open)) return;
        break;
      case Frame::kSimpleSet:
        if (!start_in_simple_set(element, name, attrs, parent, open)) return;
        break;
      case Frame::kArray:
      case Frame::kIgnored:
        break;
    }
    // start_node and start_predicate return an Open and not a success flag, so a failure inside
    // them shows only in the status.
    if (!status_.ok()) return;
    stack_.push_back(std::move(open));
  }

  static bool is_predicate(std::string_view element) {
    return element == "SimplePredicate" || element == "SimpleSetPredicate" || element == "CompoundPredicate" ||
           element == "True" || element == "False";
  }

  // A model of a document: where its content goes, and its frame.
  bool start_document_model(PmmlModel* model, const XML_Char* name, const XML_Char** attrs, Open* open) {
    model->place = place(name);
    const char* function = attribute(attrs, "functionName");
    model->regression = function != nullptr && std::strcmp(function, "regression") == 0;
    open->model = model;
    std::string_view element = name;
    if (element == "TreeModel") {
      model->kind = PmmlModel::Kind::kTree;
      // From here on the tree handlers write into this model's tree. One pointer is enough, since
      // a TreeModel is never read inside another.
      tree_ = &model->tree;
      open->frame = Frame::kTreeModel;
      return start_tree(name, attrs);
    }
    if (element == "MiningModel") {
      model->kind = PmmlModel::Kind::kMining;
      open->frame = Frame::kMiningModel;
      return true;
    }
    model->kind = PmmlModel::Kind::kRegression;
    const char* normalization = attribute(attrs, "normalizationMethod");
    model->normalization = normalization != nullptr ? normalization : "none";
    open->frame = Frame::kRegressionModel;
    return true;
  }

  // The entry for the single-tree mode, where tree_ was set by the constructor and one model is
  // the limit.
  bool start_model(const XML_Char* name, const XML_Char** attrs) {
    if (seen_model_) {
      fail_here(Status::Unsupported, name, "a second model; the document must hold one TreeModel");
      return false;
    }
    seen_model_ = true;
    return start_tree(name, attrs);
  }

  // Expects tree_ to point at the tree to fill, in either mode. It reads the attributes that
  // decide how rows with missing values are scored and refuses strategies that the result could
  // not express.
  bool start_tree(const XML_Char* name, const XML_Char** attrs) {
    tree_->model_place = place(name);
    const char* function = attribute(attrs, "functionName");
    tree_->regression = function != nullptr && std::strcmp(function, "regression") == 0;
    const char* missing = attribute(attrs, "missingValueStrategy");
    // In a document "defaultChild" sets default_child_on_missing. For rules the same word falls to
    // the next branch and is refused. "nullPrediction" sets null_on_missing in both modes, and
    // "none" or no attribute sets neither flag.
    if (missing != nullptr && document_ != nullptr && std::strcmp(missing, "defaultChild") == 0) {
      tree_->default_child_on_missing = true;
    } else if (missing != nullptr && std::strcmp(missing, "none") != 0) {
      if (std::strcmp(missing, "nullPrediction") != 0) {
        if (document_ != nullptr) {
          fail_here(Status::Unsupported, name, std::string("missingValueStrategy=\"") + missing +
                              "\" cannot be read (only none, nullPrediction and defaultChild can)");
          return false;
        }
        fail_here(Status::Unsupported, name, std::string("missingValueStrategy=\"") + missing +
                            "\" cannot be written as rules (only none and nullPrediction can)");
        return false;
      }
      tree_->null_on_missing = true;
    }
    const char* no_true = attribute(attrs, "noTrueChildStrategy");
    if (no_true != nullptr && std::strcmp(no_true, "returnNullPrediction") != 0) {
      fail_here(Status::Unsupported, name, std::string("noTrueChildStrategy=\"") + no_true +
                          "\" cannot be written as rules (only returnNullPrediction can)");
      return false;
    }
    return true;
  }

  // Fills the node's own attributes. A text that cannot be converted fails through the status, yet
  // an Open is still returned; start sees the status and does not push it.
  Open start_node(PmmlNode* node, const XML_Char* name, const XML_Char** attrs) {
    node->place = place(name);
    if (const char* id = attribute(attrs, "id")) {
      // The flag follows the conversion, so an id="" counts as present with an empty text, while
      // an absent attribute leaves the flag alone.
      node->has_id = table_text(node->place, "id", id, &node->id);
    }
    if (const char* score = attribute(attrs, "score")) {
      node->has_score = table_text(node->place, "score", score, &node->score);
    }
    if (const char* child = attribute(attrs, "defaultChild")) node->default_child = child;
    Open open(Frame::kNode);
    open.node = node;
    open.line = node->place.line;
    return open;
  }

  // Fills the predicate and returns the frame for its content. The frame stays kIgnored for
  // predicates without content and on the failing paths, whose result start drops. The caller must
  // pass one of the five names in is_predicate, because the last branch takes whatever is left as
  // a CompoundPredicate.
  Open start_predicate(PmmlPredicate* predicate, const XML_Char* name, const XML_Char** attrs) {
    using Kind = PmmlPredicate::Kind;
    predicate->place = place(name);
    std::string_view element = name;
    Open open(Frame::kIgnored);
    open.predicate = predicate;
    open.line = predicate->place.line;
    if (element == "True") {
      predicate->kind = Kind::kTrue;
    } else if (element == "False") {
      predicate->kind = Kind::kFalse;
    } else if (element == "SimplePredicate") {
      predicate->kind = Kind::kSimple;
      const char* field = need(name, attrs, "field");
      const char* op = field != nullptr ? need(name, attrs, "operator") : nullptr;
      if (op == nullptr || !table_text(predicate->place, "field", field, &predicate->field)) return open;
      predicate->op = op;
      std::string_view word = op;
      // These two operators compare with nothing, so a document accepts them here, before the
      // value attribute is demanded below.
      if ((word == "isMissing" || word == "isNotMissing") && document_ != nullptr) return open;
      if (word == "isMissing" || word == "isNotMissing") {
        fail_here(Status::Unsupported, name, "the operator " + predicate->op +
                            " cannot be written as a rule (a rule has no test for a missing value)");
        return open;
      }
      if (word != "equal" && word != "notEqual" && word != "lessThan" && word != "lessOrEqual" &&
          word != "greaterThan" && word != "greaterOrEqual") {
        fail_here(Status::Corrupt, name, "unknown operator \"" + predicate->op + "\"");
        return open;
      }
      const char* value = need(name, attrs, "value");
      if (value != nullptr) table_text(predicate->place, "value", value, &predicate->value);
    } else if (element == "SimpleSetPredicate") {
      predicate->kind = Kind::kSimpleSet;
      const char* field = need(name, attrs, "field");
      const char* op = field != nullptr ? need(name, attrs, "booleanOperator") : nullptr;
      if (op == nullptr || !table_text(predicate->place, "field", field, &predicate->field)) return open;
      predicate->op = op;
      if (predicate->op != "isIn" && predicate->op != "isNotIn") {
        fail_here(Status::Corrupt, name, "unknown booleanOperator \"" + predicate->op + "\"");
        return open;
      }
      // Must be cleared at this point: with the flag left from an earlier set, its first Array
      // would be refused as a second one.
      have_array_ = false;
      open.frame = Frame::kSimpleSet;
    } else {
      predicate->kind = Kind::kCompound;
      const char* op = need(name, attrs, "booleanOperator");
      if (op == nullptr) return open;
      predicate->op = op;
      if (predicate->op != "and") {
        if (predicate->op == "or" || predicate->op == "xor" || predicate->op == "surrogate") {
          fail_here(Status::Unsupported, name, "booleanOperator \"" + predicate->op +
                              "\" cannot be written as rules (only and can)");
        } else {
          fail_here(Status::Corrupt, name, "unknown booleanOperator \"" + predicate->op + "\"");
        }
        return open;
      }
      open.frame = Frame::kCompound;
    }
    return open;
  }

  // Checks that cannot be made at the start tag wait until here: whether the Array, the parts, the
  // predicate, the Node or the Segments ever came. The Open is moved out before the pop, so it
  // remains usable after the stack has let go of it.
  void end(const XML_Char* name) {
    if (!status_.ok() || stack_.empty()) return;
    Open open = std::move(stack_.back());
    stack_.pop_back();
    PmmlPlace at{open.line, element_literal(name)};
    switch (open.frame) {
      case Frame::kArray: split_array(open, at); break;
      case Frame::kSimpleSet:
        if (!have_array_) fail(Status::Corrupt, at, "the Array of values is missing");
        break;
      case Frame::kCompound:
        if (open.predicate->parts.empty()) fail(Status::Corrupt, at, "no predicate inside");
        break;
      case Frame::kNode:
        if (!open.node->has_predicate) fail(Status::Corrupt, at, "the predicate is missing");
        break;
      case Frame::kTreeModel:
        // A document can hold many trees, and tree_ moves on with the next one, so each is checked
        // as it closes. The single tree is checked in finish.
        if (document_ != nullptr && !tree_->has_root) fail(Status::Corrupt, tree_->model_place, "the tree has no Node");
        break;
      case Frame::kMiningModel:
        if (open.model->segments.empty()) fail(Status::Corrupt, at, "the MiningModel has no Segment");
        break;
      default: break;
    }
  }

  // The members of an Array: separated by white space; a member in double
  // quotes may hold white space, and \" stands for a quote inside it.
  void split_array(const Open& open, const PmmlPlace& at) {
    std::vector<std::string>& values = open.predicate->values;
    const std::string& s = array_text_;
    size_t i = 0;
    while (i < s.size()) {
      if (is_space(s[i])) {
        ++i;
        continue;
      }
      std::string value;
      if (s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"') {
          // Steps over the backslash only when a quote follows, so the push below adds the quote
          // itself and the loop does not take it for the end. A backslash before any other
          // character is kept as it is.
          if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') ++i;
          value.push_back(s[i++]);
        }
        if (i >= s.size()) {
          fail(Status::Corrupt, at, "a quoted value is not closed");
          return;
        }
        // Steps over the closing quote, which is known to be there after the check above.
        ++i;
      } else {
        while (i < s.size() && !is_space(s[i])) value.push_back(s[i++]);
      }
      // Split as UTF-8: a Shift-JIS character may end in a backslash byte.
      std::string kept;
      if (!table_text(at, "Array", value, &kept)) return;
      values.push_back(std::move(kept));
    }
    // n is optional and compared as text with the count. With n="3" and two members the message
    // reads n="3", but the Array holds 2 values.
    if (!open.array_count.empty() && open.array_count != std::to_string(values.size())) {
      fail(Status::Corrupt, at, "n=\"" + open.array_count + "\", but the Array holds " + std::to_string(values.size()) +
                   (values.size() == 1 ? " value" : " values"));
    }
  }

  // Runs once the last piece has parsed without error, for what no end tag can show: that the
  // document had a model at all.
  bool finish() {
    if (document_ != nullptr) {
      if (seen_model_) return true;
      status_ = Status::Unsupported("line " + std::to_string(pmml_line_) +
                                    ", PMML: the document holds no TreeModel or MiningModel");
      return false;
    }
    if (!seen_model_) {
      status_ = Status::Unsupported("line " + std::to_string(pmml_line_) + ", PMML: the document holds no TreeModel");
      return false;
    }
    if (!tree_->has_root) {
      status_ = Status::Corrupt(tree_->model_place.text() + "the tree has no Node");
      return false;
    }
    return true;
  }

  // In the single-tree mode this is fixed from the start. In a document it is null until the first
  // TreeModel, and it may be used only while that TreeModel is open.
  PmmlTree* tree_ = nullptr;           // the TreeModel being read
  PmmlDocument* document_ = nullptr;   // documents only
  // Both this and target_ point into the output structure, the tree or the document, so the
  // handlers fill either without asking for the mode.
  std::vector<PmmlField>* fields_;
  std::string* target_;
  XML_Parser parser_;
  std::vector<Open> stack_;
  std::string array_text_;
  bool have_array_ = false;
  bool seen_model_ = false;
  long pmml_line_ = 1;
  Status status_;
};

}  // namespace

// The whole text goes in as one last piece, so the closing checks run in the same call. The output
// is reset first; after a failure it holds whatever was read up to that point and should not be
// used.
Status parse_pmml(std::string_view text, PmmlTree* tree) {
  *tree = PmmlTree();
  Reader reader(tree);
  return reader.feed(text.data(), text.size(), true) ? Status() : reader.status();
}

// The same path as parse_pmml, but the constructor chosen by the argument's type sets document_,
// and that switches on the handling of several models.
Status parse_pmml_document(std::string_view text, PmmlDocument* document) {
  *document = PmmlDocument();
  Reader reader(document);
  return reader.feed(text.data(), text.size(), true) ? Status() : reader.status();
}

namespace {

// Feeds the file at `path` to `reader` piece by piece.
Status read_file_into(Env* env, const char* path, Reader* reader) {
  // Separates a refused document from a file that could not be read, since the reading has a
  // status of its own.
  bool refused = false;
  // Returning false asks for no more pieces after the first refusal. The `last` flag has to be
  // passed on: without it expat would not notice a document cut short, and finish would not run.
  const Status read = read_file_in_pieces(env, path, [&](std::string_view piece, bool last) {
    refused = !reader->feed(piece.data(), piece.size(), last);
    return !refused;
  });
  // A failure of the file reading comes first, ahead of any refusal by the reader.
  if (!read.ok()) return read;
  return refused ? reader->status() : Status();
}

}  // namespace

// The output is reset before the file is opened, so a file that cannot be read leaves an empty
// document and not the former content.
Status read_pmml_document_file(Env* env, const char* path, PmmlDocument* document) {
  *document = PmmlDocument();
  Reader reader(document);
  return read_file_into(env, path, &reader);
}

// The file counterpart of parse_pmml, with the single-tree rules; the Reader lives until the last
// piece has been fed, and its destructor then frees the parser.
Status read_pmml_file(Env* env, const char* path, PmmlTree* tree) {
  *tree = PmmlTree();
  Reader reader(tree);
  return read_file_into(env, path, &reader);
}

}  // namespace vandrel::model
