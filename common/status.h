// Status: what an internal routine of the table engine, the generator, the
// model readers and kvt report instead of a bare flag. Either ok, or a kind
// of failure with the text the user is to see (ready to print). The
// surfaces (load_file and save_file's sLoadError, the generator's 0/-1/-2
// with error_message(), the two commands' messages and exit statuses) turn
// a failed status into their own form in one place each; below them a
// status is passed up unchanged, so that the text made where the fault was
// found is the text shown.
#pragma once

#include <string>
#include <utility>

namespace vandrel {

class Status {
 public:
  enum class Kind {
    kOk,
    kNotFound,  // a file, folder or named column that is not there
    kIoError,   // a read, write, seek or sync of a file failed
    kCorrupt,   // a file's bytes are not what its format allows
    kTooLarge,  // a size does not fit what the engine can hold
    kNoMemory,  // a buffer could not be had
    kUnsupported,  // a well-formed file holds what the system cannot do (a model's kind, split or link)
    kRefused,   // input the run will not take: an argument, an option's value, a rule table it cannot write
  };

  // Ok.
  Status() = default;

  static Status NotFound(std::string text) { return Status(Kind::kNotFound, std::move(text)); }
  static Status IoError(std::string text) { return Status(Kind::kIoError, std::move(text)); }
  static Status Corrupt(std::string text) { return Status(Kind::kCorrupt, std::move(text)); }
  static Status TooLarge(std::string text) { return Status(Kind::kTooLarge, std::move(text)); }
  static Status NoMemory(std::string text) { return Status(Kind::kNoMemory, std::move(text)); }
  static Status Unsupported(std::string text) { return Status(Kind::kUnsupported, std::move(text)); }
  static Status Refused(std::string text) { return Status(Kind::kRefused, std::move(text)); }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsIoError() const { return kind_ == Kind::kIoError; }
  bool IsCorrupt() const { return kind_ == Kind::kCorrupt; }
  bool IsTooLarge() const { return kind_ == Kind::kTooLarge; }
  bool IsNoMemory() const { return kind_ == Kind::kNoMemory; }
  bool IsUnsupported() const { return kind_ == Kind::kUnsupported; }
  bool IsRefused() const { return kind_ == Kind::kRefused; }
  // Empty when ok.
  const std::string& text() const { return text_; }
  // The same kind with `text` in place of the text (a failed status only):
  // a caller that adds what it knows, the file's name say.
  Status with_text(std::string text) const { return Status(kind_, std::move(text)); }

 private:
  Status(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_ = Kind::kOk;
  std::string text_;
};

}  // namespace vandrel
