// A statement sink that keeps what it is given and puts again from its own
// text, as the SQL file does from itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "generator/statement_sink.h"

namespace vandrel::testing {

class KeepingSink : public StatementSink {
 public:
  void put(std::string_view piece) override { text.append(piece); }
  uint64_t position() override { return text.size(); }
  // A span outside what was put is noted in `outside` and put nowhere.
  void put_again(uint64_t from, uint64_t to) override {
    if (from > to || to > text.size()) {
      outside = true;
      return;
    }
    const std::string again = text.substr(from, to - from);
    text.append(again);
  }

  std::string text;
  bool outside = false;
};

}  // namespace vandrel::testing
