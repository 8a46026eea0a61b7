/*
 * Turns the JSON text of an XGBoost model into a TreeModel. The text is parsed into a DOM whose
 * numbers stay strings, and the learner's parts are then copied out in a fixed order: objective,
 * features, base score, trees. That order matters, because the objective sets the output slots and
 * the link that the later steps rely on, and the trees' split indices are checked against the
 * features. A step that fails records a status and returns false, which its callers pass straight
 * up; the caller of the reader then gets an empty model instead of a half-filled one.
 */
#include "model/xgboost_reader.h"

#include <rapidjson/document.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "common/format_text.h"
#include "common/messages.h"

namespace vandrel::model {

namespace {

using Value = rapidjson::Value;

// Every number is kept as its text (kParseNumbersAsStringsFlag), so that a
// float is read from its decimal digits once; the iterative parser keeps a
// deeply nested file off the C stack.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

// Reads one model; the first failure is kept in status_.
class XgboostReader {
 public:
  // Both pointers are kept as given and not owned, so the name and the model must outlive the
  // reader. The name goes into the failure messages.
  XgboostReader(const char* name, TreeModel* model) : name_(name), model_(model) {}

  // The DOM lives just for this call, so whatever the model keeps is copied out of it. The model
  // is reset once the text has parsed, which set_objective needs because it appends softmax class
  // labels to the existing list.
  Status read(std::string_view text) {
    rapidjson::Document doc;
    doc.Parse<kParseFlags>(text.data(), text.size());
    if (doc.HasParseError()) {
      // The parser's offset counts from 0; adding 1 makes an error at the very first character
      // position 1.
      return Status::Corrupt(format_text(msg::kMsgXgbNotJson, name_, doc.GetErrorOffset() + 1));
    }
    *model_ = TreeModel();
    model_->source = Source::kXgboost;
    const Value* learner = member(doc, "learner", "learner");
    if (learner == nullptr) return status_;
    if (!read_learner(*learner, "learner")) return status_;
    return Status();
  }

 private:
  // --- Failures -----------------------------------------------------------

  bool missing(const std::string& where) {
    // Keeps the failure already recorded. read_learner looks up three members before testing them,
    // so when several are absent the message names the first. Returning false lets callers write
    // the failure as their return statement.
    if (!status_.ok()) return false;
    status_ = Status::Corrupt(format_text(msg::kMsgXgbMissing, name_, where.c_str()));
    return false;
  }
  bool bad(const std::string& where, std::string_view value) {
    if (!status_.ok()) return false;
    status_ = Status::Corrupt(format_text(msg::kMsgXgbBadValue, name_, where.c_str(), std::string(value).c_str()));
    return false;
  }
  bool unsupported(const char* format, const std::string& what) {
    status_ = Status::Unsupported(format_text(format, name_, what.c_str()));
    return false;
  }

  // --- Values -------------------------------------------------------------

  const Value* member(const Value& object, const char* key, const std::string& where) {
    // FindMember may be called on objects only; a value of another type is reported as lacking the
    // key. A pointer returned from here therefore also proves that the value searched is an
    // object, and read_learner relies on that when it calls FindMember directly.
    if (object.IsObject()) {
      auto it = object.FindMember(key);
      if (it != object.MemberEnd()) return &it->value;
    }
    missing(where);
    return nullptr;
  }
  const Value* array_member(const Value& object, const char* key, const std::string& where) {
    const Value* value = member(object, key, where);
    if (value != nullptr && !value->IsArray()) {
      bad(where, "...");
      return nullptr;
    }
    return value;
  }

  // A number or a string, as its text.
  static std::string_view text_of(const Value& value) {
    // With the parse flags in use a JSON number arrives as a string, so 5 and "5" read the same.
    // Null, arrays and objects fall through to an empty view, which integer and float32 refuse.
    // The view points into the DOM and must be copied to outlive it.
    if (value.IsString()) return {value.GetString(), value.GetStringLength()};
    if (value.IsBool()) return value.GetBool() ? "true" : "false";
    return {};
  }

  bool integer(const Value& value, const std::string& where, int64_t* out) {
    std::string_view text = text_of(value);
    // Flags such as default_left may be written as true or false and count as 1 and 0.
    if (value.IsBool()) {
      *out = value.GetBool() ? 1 : 0;
      return true;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    // The whole text must be one integer that fits 64 bits: "12x" stops at the x and "3.0" at the
    // point, so both are refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return bad(where, text);
    return true;
  }

  // Straight from the decimal text to float32: no double in between.
  bool float32(const Value& value, const std::string& where, float* out) {
    std::string_view text = text_of(value);
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus sign but no leading plus, so a plus is stepped over first.
    if (!text.empty() && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, *out, std::chars_format::general);
    // std::from_chars also reads "inf" and "nan", hence the finiteness test; a value too large for
    // float32, such as 1e39, already fails through ec.
    if (text.empty() || value.IsBool() || ec != std::errc() || end != last || !std::isfinite(*out)) {
      return bad(where, text);
    }
    return true;
  }

  static std::string at(const std::string& where, size_t index) {
    return where + "[" + std::to_string(index) + "]";
  }

  // Here `tree` is the path of the enclosing object, used in messages, not a tree. The output is
  // resized to the array, so an empty array succeeds with an empty vector; after a failure it may
  // be partly filled.
  bool integers(const Value& object, const char* key, const std::string& tree, std::vector<int64_t>* out) {
    const std::string where = tree + "/" + key;
    const Value* array = array_member(object, key, where);
    if (array == nullptr) return false;
    out->resize(array->Size());
    for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
      if (!integer((*array)[i], at(where, i), &(*out)[i])) return false;
    }
    return true;
  }

  bool floats(const Value& object, const char* key, const std::string& tree, std::vector<float>* out) {
    const std::string where = tree + "/" + key;
    const Value* array = array_member(object, key, where);
    if (array == nullptr) return false;
    out->resize(array->Size());
    for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
      if (!float32((*array)[i], at(where, i), &(*out)[i])) return false;
    }
    return true;
  }

  // --- The learner ----------------------------------------------------------

  bool read_learner(const Value& learner, const std::string& where) {
    const Value* param = member(learner, "learner_model_param", where + "/learner_model_param");
    const Value* objective = member(learner, "objective", where + "/objective");
    const Value* booster = member(learner, "gradient_booster", where + "/gradient_booster");
    if (param == nullptr || objective == nullptr || booster == nullptr) return false;
    const std::string param_where = where + "/learner_model_param";
    int64_t num_feature = 0;
    int64_t num_class = 0;
    const Value* value = member(*param, "num_feature", param_where + "/num_feature");
    if (value == nullptr || !integer(*value, param_where + "/num_feature", &num_feature)) return false;
    // The bound of 2^24 is checked before read_features allocates one Feature per count, so a
    // corrupt number cannot demand a huge allocation. It also keeps feature indices within int32.
    if (num_feature < 0 || num_feature > (int64_t{1} << 24)) return bad(param_where + "/num_feature", text_of(*value));
    // An absent num_class stays 0, which matters just to the softmax objectives. The upper bound
    // limits the class labels and output slots made from it.
    if (const auto it = param->FindMember("num_class"); it != param->MemberEnd()) {
      if (!integer(it->value, param_where + "/num_class", &num_class)) return false;
      if (num_class < 0 || num_class > 65536) return bad(param_where + "/num_class", text_of(it->value));
    }
    if (const auto it = param->FindMember("num_target"); it != param->MemberEnd()) {
      int64_t targets = 0;
      if (!integer(it->value, param_where + "/num_target", &targets)) return false;
      // The model has room for one target; a file without num_target is taken to have one.
      if (targets != 1) return bad(param_where + "/num_target", text_of(it->value));
    }
    value = member(*objective, "name", where + "/objective/name");
    if (value == nullptr) return false;
    if (!set_objective(std::string(text_of(*value)), num_class)) return false;
    if (!read_features(learner, where, num_feature)) return false;
    value = member(*param, "base_score", param_where + "/base_score");
    if (value == nullptr || !set_base_score(*value, param_where + "/base_score")) return false;
    return read_booster(*booster, where + "/gradient_booster");
  }

  // Chooses task, link and number of output slots from the objective's name. reg:logistic and
  // binary:logistic share the logistic link, but the second is a classification and gets the
  // labels "0" and "1". A softmax objective with num_class 3 gets the classes "0", "1", "2" and
  // three slots.
  bool set_objective(const std::string& name, int64_t num_class) {
    static constexpr const char* kIdentityRegressions[] = {
        "reg:squarederror", "reg:linear",         "reg:squaredlogerror",
        "reg:pseudohubererror", "reg:absoluteerror", "reg:quantileerror",
    };
    model_->objective = name;
    for (const char* identity : kIdentityRegressions) {
      if (name == identity) return slots(1, Task::kRegression, Link::kIdentity);
    }
    if (name == "reg:logistic") return slots(1, Task::kRegression, Link::kLogistic);
    if (name == "binary:logitraw") return slots(1, Task::kRegression, Link::kIdentity);
    if (name == "binary:logistic") {
      model_->classes = {"0", "1"};
      model_->positive_class = 1;
      return slots(1, Task::kClassification, Link::kLogistic);
    }
    if (name == "multi:softprob" || name == "multi:softmax") {
      if (num_class < 2) return bad("learner/learner_model_param/num_class", std::to_string(num_class));
      for (int64_t k = 0; k < num_class; ++k) model_->classes.push_back(std::to_string(k));
      return slots(static_cast<size_t>(num_class), Task::kClassification, Link::kSoftmax);
    }
    return unsupported(msg::kMsgXgbObjective, name);
  }

  // Sizes the outputs that set_base_score fills and that read_trees checks tree_info against. Each
  // slot starts with intercept 0 and coefficient 1. The result is true so that set_objective can
  // return the call directly.
  bool slots(size_t count, Task task, Link link) {
    model_->task = task;
    model_->link = link;
    model_->combination = Combination::kSum;
    model_->outputs.assign(count, Output());
    return true;
  }

  // base_score, in the objective's margin space as XGBoost computes it (in
  // float32): the logit for the objectives with the logistic link, itself
  // otherwise (binary:logitraw too). A list (one per output slot) is read
  // too.
  bool set_base_score(const Value& value, const std::string& where) {
    std::string_view text = text_of(value);
    model_->base_score = std::string(text);
    std::vector<float> scores;
    // The list form is a string that itself contains JSON, such as "[0.5,0.25]", so it is parsed
    // as a second document. It needs exactly one score per output slot, whereas a single number is
    // copied to all slots. A real JSON array has no text here and is refused by float32.
    if (!text.empty() && text.front() == '[') {
      rapidjson::Document list;
      list.Parse<kParseFlags>(text.data(), text.size());
      if (list.HasParseError() || !list.IsArray()) return bad(where, text);
      for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        scores.emplace_back();
        if (!float32(list[i], where, &scores.back())) return false;
      }
      if (scores.size() != model_->outputs.size()) return bad(where, text);
    } else {
      float score = 0;
      if (!float32(value, where, &score)) return false;
      scores.assign(model_->outputs.size(), score);
    }
    const bool logit = model_->link == Link::kLogistic;
    for (size_t k = 0; k < scores.size(); ++k) {
      float margin = scores[k];
      if (logit) {
        // The logit is finite only strictly between 0 and 1; a score of 0 would divide by zero.
        if (!(margin > 0.0f && margin < 1.0f)) return bad(where, text);
        // The float operands keep the whole computation in float32. A score of 0.5 gives 1/0.5 - 1
        // = 1 and a margin of 0; 0.25 gives 4 - 1 = 3 and a margin of about -1.0986.
        margin = -std::log(1.0f / margin - 1.0f);
      }
      model_->outputs[k].intercept = margin;
    }
    return true;
  }

  // feature_names, or f0, f1, ... when the model has none; feature_types
  // "c" (categorical) is refused.
  bool read_features(const Value& learner, const std::string& where, int64_t num_feature) {
    std::vector<std::string> names;
    if (auto it = learner.FindMember("feature_names"); it != learner.MemberEnd() && it->value.IsArray()) {
      for (const Value& name : it->value.GetArray()) names.emplace_back(text_of(name));
    }
    // An absent or empty list skips this test and leads to generated names: three features become
    // f0, f1 and f2. A list that is present must match num_feature, since names are taken by
    // position.
    if (!names.empty() && names.size() != static_cast<size_t>(num_feature)) {
      return bad(where + "/feature_names", std::to_string(names.size()));
    }
    if (auto it = learner.FindMember("feature_types"); it != learner.MemberEnd() && it->value.IsArray()) {
      for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
        if (text_of(it->value[i]) == "c") {
          return unsupported(msg::kMsgXgbCategorical, at(where + "/feature_types", i));
        }
      }
    }
    model_->features.resize(static_cast<size_t>(num_feature));
    for (size_t i = 0; i < model_->features.size(); ++i) {
      model_->features[i].name = names.empty() ? "f" + std::to_string(i) : names[i];
    }
    return true;
  }

  // --- Boosters and trees ---------------------------------------------------

  bool read_booster(const Value& booster, const std::string& where) {
    const Value* name = member(booster, "name", where + "/name");
    if (name == nullptr) return false;
    const std::string kind(text_of(*name));
    if (kind == "gbtree") {
      const Value* model = member(booster, "model", where + "/model");
      return model != nullptr && read_trees(*model, where + "/model", nullptr);
    }
    if (kind == "dart") {
      // In a dart file the trees sit one level deeper, inside gbtree, while weight_drop stays
      // beside it. The first lookup that fails records the status and turns the later ones into
      // null.
      const Value* gbtree = member(booster, "gbtree", where + "/gbtree");
      const Value* model = gbtree != nullptr ? member(*gbtree, "model", where + "/gbtree/model") : nullptr;
      const Value* weights = model != nullptr ? array_member(booster, "weight_drop", where + "/weight_drop") : nullptr;
      return weights != nullptr && read_trees(*model, where + "/gbtree/model", weights);
    }
    return unsupported(msg::kMsgXgbBooster, kind);
  }

  // Fills the model's trees in file order. `weights` is null for gbtree, which leaves each Tree's
  // weight at its default of 1; for dart it holds one factor per tree.
  bool read_trees(const Value& model, const std::string& where, const Value* weights) {
    const Value* trees = array_member(model, "trees", where + "/trees");
    if (trees == nullptr) return false;
    std::vector<int64_t> info;
    if (!integers(model, "tree_info", where, &info)) return false;
    // tree_info and weight_drop are indexed in step with the trees below, so their lengths must
    // agree first.
    if (info.size() != trees->Size()) return bad(where + "/tree_info", std::to_string(info.size()));
    if (weights != nullptr && weights->Size() != trees->Size()) {
      return bad(where + "/weight_drop", std::to_string(weights->Size()));
    }
    model_->trees.resize(trees->Size());
    for (rapidjson::SizeType t = 0; t < trees->Size(); ++t) {
      Tree& tree = model_->trees[t];
      const std::string tree_where = at(where + "/trees", t);
      // The entry names the output slot the tree adds to: with three softmax classes 0 to 2 are
      // valid, with a single slot just 0.
      if (info[t] < 0 || static_cast<size_t>(info[t]) >= model_->outputs.size()) {
        return bad(at(where + "/tree_info", t), std::to_string(info[t]));
      }
      tree.output = static_cast<int32_t>(info[t]);
      tree.id = std::to_string(t);
      if (weights != nullptr) {
        float weight = 0;
        if (!float32((*weights)[t], at(where + "/weight_drop", t), &weight)) return false;
        tree.weight = weight;
      }
      if (!read_tree((*trees)[t], tree_where, &tree)) return false;
    }
    return true;
  }

  // Builds the nodes from parallel arrays, where entry i of each array describes node i. Lengths
  // are settled first, then each node's values, then the shape of the whole tree, so each stage
  // can index without repeating the earlier checks.
  bool read_tree(const Value& json, const std::string& where, Tree* tree) {
    if (auto param = json.FindMember("tree_param"); param != json.MemberEnd()) {
      if (auto it = param->value.FindMember("size_leaf_vector"); it != param->value.MemberEnd()) {
        // Nodes here hold one number per leaf, so a larger leaf vector is refused.
        std::string_view size = text_of(it->value);
        if (size != "0" && size != "1") return bad(where + "/tree_param/size_leaf_vector", size);
      }
    }
    std::vector<int64_t> left, right, index, default_left, split_type;
    std::vector<float> condition;
    if (!integers(json, "left_children", where, &left) || !integers(json, "right_children", where, &right) ||
        !integers(json, "split_indices", where, &index) || !integers(json, "default_left", where, &default_left) ||
        !floats(json, "split_conditions", where, &condition)) {
      return false;
    }
    if (json.HasMember("split_type") && !integers(json, "split_type", where, &split_type)) return false;
    const size_t n = left.size();
    // A tree needs at least a root, and check_shape marks node 0 without testing for it.
    if (n == 0) return bad(where + "/left_children", "[]");
    // left_children sets the expected length n. split_type is optional, so when it is absent or
    // empty n stands in for its size and the comparison passes.
    const std::pair<const char*, size_t> lengths[] = {
        {"right_children", right.size()}, {"split_indices", index.size()}, {"default_left", default_left.size()},
        {"split_conditions", condition.size()}, {"split_type", split_type.empty() ? n : split_type.size()}};
    for (const auto& [key, size] : lengths) {
      if (size != n) {
        status_ = Status::Corrupt(format_text(msg::kMsgXgbLength, name_, (where + "/" + key).c_str(), size, n));
        return false;
      }
    }
    tree->nodes.resize(n);
    for (size_t i = 0; i < n; ++i) {
      Node& node = tree->nodes[i];
      // A left child of -1 marks a leaf. Its other entries are not examined, and its child indices
      // stay kNoNode.
      if (left[i] == -1) {
        node.leaf = true;
        node.value = condition[i];  // a leaf keeps its value in split_conditions
        continue;
      }
      const int64_t count = static_cast<int64_t>(n);
      // Index 0 is the root and cannot be a child, so a tree of three nodes allows just 1 and 2.
      // check_shape uses these indices without testing their range again.
      if (left[i] < 1 || left[i] >= count) return bad(at(where + "/left_children", i), std::to_string(left[i]));
      if (right[i] < 1 || right[i] >= count) return bad(at(where + "/right_children", i), std::to_string(right[i]));
      if (index[i] < 0 || index[i] >= static_cast<int64_t>(model_->features.size())) {
        return bad(at(where + "/split_indices", i), std::to_string(index[i]));
      }
      if (!split_type.empty() && split_type[i] != 0) {
        return unsupported(msg::kMsgXgbCategorical, at(where + "/split_type", i));
      }
      if (default_left[i] != 0 && default_left[i] != 1) {
        return bad(at(where + "/default_left", i), std::to_string(default_left[i]));
      }
      node.feature = static_cast<int32_t>(index[i]);
      node.comparison = Comparison::kFloat32Less;
      node.threshold = condition[i];
      // The left child takes the rows whose value is below the threshold, which matches the yes
      // side of kFloat32Less.
      node.yes = static_cast<int32_t>(left[i]);
      node.no = static_cast<int32_t>(right[i]);
      // The missing child is one of the two others, so check_shape can follow just yes and no.
      node.missing = default_left[i] != 0 ? node.yes : node.no;
    }
    return check_shape(*tree, where);
  }

  // Every node is reached from the root at most once: no cycle, no node
  // shared by two parents (the walk of a writer then ends).
  bool check_shape(const Tree& tree, const std::string& where) {
    // Nodes are marked when pushed, not when popped, so a node whose yes and no are both 1 is
    // refused at the second of them. The explicit stack keeps a very deep tree from exhausting the
    // call stack. Nodes that the root does not reach are accepted.
    std::vector<bool> seen(tree.nodes.size());
    std::vector<int32_t> stack = {0};
    seen[0] = true;
    while (!stack.empty()) {
      const Node& node = tree.nodes[static_cast<size_t>(stack.back())];
      stack.pop_back();
      // A leaf's children are kNoNode (-1) and must not be used as indices into `seen`.
      if (node.leaf) continue;
      for (int32_t child : {node.yes, node.no}) {
        if (seen[static_cast<size_t>(child)]) {
          status_ = Status::Corrupt(format_text(msg::kMsgXgbNotATree, name_, where.c_str(), child));
          return false;
        }
        seen[static_cast<size_t>(child)] = true;
        stack.push_back(child);
      }
    }
    return true;
  }

  const char* name_;
  TreeModel* model_;
  Status status_;
};

}  // namespace

Status parse_xgboost_json(std::string_view text, const char* name, TreeModel* model) {
  XgboostReader reader(name, model);
  Status status = reader.read(text);
  // The reader fills the model in place, so a failure in a late tree would otherwise leave the
  // earlier trees behind. The model is also emptied when the text is not JSON, whatever it held
  // before.
  if (!status.ok()) *model = TreeModel();
  return status;
}

}  // namespace vandrel::model
