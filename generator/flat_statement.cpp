// The flat form of the statement: each rule's template once, then the
// SELECT with one CASE expression per output column.
#include "generator/flat_statement.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/alloc.h"
#include "common/messages.h"
#include "datasheet/DataSheet.h"

namespace vandrel {
namespace {

// How many rules ahead of the line being written its value's cell is asked
// for.
constexpr int32_t kRowsAhead = 16;

// Bytes of a rule's line besides its template, reckoned ahead: indent,
// " then " and a short value. A longer value grows the block.
constexpr size_t kLineEstimate = 24;
// The SELECT line, CASE and ELSE lines and the closing.
constexpr size_t kFixedEstimate = 8192;

// The statement's bytes in one block from vandrel::try_alloc, grown with
// try_realloc by half again when full (a large block moves without being
// copied); bad_alloc when memory cannot be had.
class StatementBlock {
 public:
  StatementBlock() = default;
  StatementBlock(const StatementBlock&) = delete;
  StatementBlock& operator=(const StatementBlock&) = delete;
  ~StatementBlock() { free_buffer(data_); }

  void reserve(size_t capacity) {
    if (capacity > capacity_) resize(capacity);
  }
  void append(std::string_view text) {
    if (text.size() > capacity_ - size_) resize(std::max(size_ + text.size(), capacity_ + capacity_ / 2));
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  // The NUL-terminated text in a block of exactly its length plus one,
  // handed to the caller.
  char* release_exact() {
    resize(size_);
    data_[size_] = '\0';
    char* text = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return text;
  }

 private:
  // Room for `capacity` bytes and the NUL.
  void resize(size_t capacity) {
    void* grown = data_ == nullptr ? try_alloc(capacity + 1) : try_realloc(data_, capacity + 1);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace

FlatStatementWriter::FlatStatementWriter(const RuleSet& rules, const StatementOptions& options)
    : rules_(rules), options_(options), pieces_(rules, options), figures_(pieces_.figures()) {}

void FlatStatementWriter::release_templates() {
  slots_.clear();
  lengths_.clear();
  arena_.reset();
}

Status FlatStatementWriter::prepare(bool reuse) {
  if (reuse && templates_ready_ && templates_dialect_ == &options_.dialect() &&
      templates_quoted_ == options_.quote_names)
    return Status();
  templates_ready_ = false;
  if (Status checked = pieces_.check_statement(); !checked.ok()) return checked;
  try {
    release_templates();
    const size_t rule_count = static_cast<size_t>(rules_.rule_count());
    slots_.assign(rule_count, nullptr);
    lengths_.assign(rule_count, 0);
    arena_ = std::make_unique<TextArena>();
    // Each template is made in one reused text and kept in large blocks:
    // no allocation of its own per rule.
    std::string tmpl;
    for (size_t k = 0; k < rule_count; ++k) {
      tmpl.clear();
      if (Status walked = append_template(static_cast<int32_t>(k), &tmpl); !walked.ok()) return walked;
      slots_[k] = arena_->store(tmpl);
      lengths_[k] = tmpl.size();
    }
  } catch (const std::bad_alloc&) {
    return Status::NoMemory(msg::kMsgGenMemory);
  }
  templates_dialect_ = &options_.dialect();
  templates_quoted_ = options_.quote_names;
  templates_ready_ = true;
  return Status();
}

template <typename PutText, typename PutTemplate>
void FlatStatementWriter::emit(PutText&& put, PutTemplate&& put_template) {
  const int32_t outputs = rules_.output_count();
  const int32_t rule_count = rules_.rule_count();
  std::string line;
  pieces_.append_opening(&line);
  line.append(outputs > 0 ? "SELECT\n" : "SELECT *\n");
  if (outputs > 0) pieces_.append_kept(&line, false);
  put(line);
  for (int32_t n = 0; n < outputs; ++n) {
    const int32_t column = rules_.output_column(n);
    const int32_t type = rules_.output_type(n);
    const std::string_view name = rules_.output_name(n);
    const bool number = type == kRealColumn || type == kIntegerColumn;

    // Each rule's line begins with its indent, handed over with what comes
    // before it (the CASE head, the line before).
    constexpr std::string_view kIndent = "      ";
    line.clear();
    pieces_.append_case_head(&line, n, name);
    if (rule_count > 0) line.append(kIndent);
    put(line);

    // One line per rule, handed over in pieces: the template is neither
    // measured nor copied again for every output column, and the value is
    // rendered as its line is written, so nothing of the size of a column
    // is held.
    for (int32_t i = 0; i < rule_count; ++i) {
      // The rules' rows lie far apart in the sheet: each one is asked for
      // a few rules ahead, so that reading it does not wait on memory.
      if (i + kRowsAhead < rule_count) rules_.prefetch(rules_.first_row(i + kRowsAhead), column);
      put_template(n, i);
      line.assign(number ? std::string_view(" then  ") : std::string_view(" then "));
      pieces_.append_output_value(&line, rules_.first_row(i), column, type);
      line.append(number ? std::string_view(" \n") : std::string_view("\n"));
      if (i + 1 < rule_count) line.append(kIndent);
      put(line);
    }

    line.clear();
    pieces_.append_case_tail(&line, type, name);
    put(line);
  }

  line.clear();
  pieces_.append_closing(&line, pieces_.table_name(options_.target_table));
  put(line);
}

void FlatStatementWriter::count_case_figures() {
  // Every CASE expression has the same branches: the identifiers and
  // constants of all templates, a THEN value per rule and the ELSE value.
  if (rules_.output_count() > 0) {
    const uint64_t rule_count = static_cast<uint64_t>(rules_.rule_count());
    figures_.case_terms = pieces_.written_terms() + rule_count + 1;
    figures_.case_arguments = 2 * rule_count + 1;
  }
}

Status FlatStatementWriter::make(char** statement) {
  *statement = nullptr;
  return run_guarded([&] {
    if (Status prepared = prepare(false); !prepared.ok()) return prepared;
    // One pass over the cells (each cell text is fetched from memory once,
    // which is what a large table costs most), into a block sized from the
    // templates and grown when the values need more; the block is then cut
    // to the statement's exact length.
    size_t templates = 0;
    for (size_t length : lengths_) templates += length - kPlaceholderSize;
    const size_t outputs = static_cast<size_t>(rules_.output_count());
    const size_t rule_count = static_cast<size_t>(rules_.rule_count());
    StatementBlock block;
    block.reserve((templates + rule_count * kLineEstimate) * outputs + kFixedEstimate);
    const auto append = [&](std::string_view text) {
      block.append(text);
      figures_.bytes += text.size();
    };
    emit(append, [&](int32_t, int32_t i) { append(kept_template(i)); });
    count_case_figures();
    *statement = block.release_exact();
    return Status();
  });
}

Status FlatStatementWriter::write(const Put& put) {
  return run_guarded([&] {
    if (Status prepared = prepare(true); !prepared.ok()) return prepared;
    figures_.bytes = 0;
    const auto hand_over = [&](std::string_view text) {
      put(text);
      figures_.bytes += text.size();
    };
    emit(hand_over, [&](int32_t, int32_t i) { hand_over(kept_template(i)); });
    count_case_figures();
    return Status();
  });
}

Status FlatStatementWriter::write(StatementSink& sink) {
  return run_guarded([&] {
    templates_ready_ = false;
    if (Status checked = pieces_.check_rules(); !checked.ok()) return checked;
    release_templates();
    // Where each rule's template lies in the sink, and its length.
    struct Span {
      uint64_t from;
      uint64_t to;
      size_t length;
    };
    std::vector<Span, BufferAllocator<Span>> spans(static_cast<size_t>(rules_.rule_count()));
    std::string tmpl;
    figures_.bytes = 0;
    const auto hand_over = [&](std::string_view text) {
      sink.put(text);
      figures_.bytes += text.size();
    };
    emit(hand_over, [&](int32_t n, int32_t i) {
      Span& span = spans[static_cast<size_t>(i)];
      if (n == 0) {
        tmpl.clear();
        const Status walked = pieces_.walk_rule(i, &tmpl, StatementPieces::Walk::kText);
        if (!walked.ok()) throw StatementFailure{walked};
        span.length = tmpl.size() - kPlaceholderSize;
        span.from = sink.position();
        sink.put(std::string_view(tmpl.data(), span.length));
        span.to = sink.position();
      } else {
        sink.put_again(span.from, span.to);
      }
      figures_.bytes += span.length;
    });
    count_case_figures();
    return Status();
  });
}

}  // namespace vandrel
