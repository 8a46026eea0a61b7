// StatementSink: a destination of the statement that can hand back what it
// was given, such as the new SQL file. The flat form repeats every rule's
// conditions once per output column; given such a sink, the generator makes
// each rule's conditions once and has the sink put them again, so that
// neither the statement nor its templates are held.
#pragma once

#include <cstdint>
#include <string_view>

class StatementSink {
 public:
  virtual ~StatementSink() = default;
  // The next piece of the statement; it lives only during the call.
  virtual void put(std::string_view piece) = 0;
  // Where the next piece begins, in the sink's own measure.
  virtual uint64_t position() = 0;
  // Hands over once more what was put between two positions.
  virtual void put_again(uint64_t from, uint64_t to) = 0;
};
