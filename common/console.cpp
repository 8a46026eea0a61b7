#include "common/console.h"

#include <cerrno>
#include <cstdarg>

#include "common/format_text.h"
#include "platform/env.h"

#if VANDREL_HAVE_ICONV
#include <iconv.h>
#endif

namespace vandrel {
namespace {

// Standard output and standard error, as the platform layer numbers them.
constexpr int kOutputStream = 1;
constexpr int kErrorStream = 2;

#if VANDREL_HAVE_ICONV
iconv_t as_iconv(void* converter) { return static_cast<iconv_t>(converter); }
#endif

// A Shift-JIS to UTF-8 converter, or null where there is none.
void* open_cp932_converter() {
#if VANDREL_HAVE_ICONV
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) return cd;
#endif
  return nullptr;
}

void close_cp932_converter(void* cd) {
#if VANDREL_HAVE_ICONV
  if (cd != nullptr) iconv_close(as_iconv(cd));
#else
  (void)cd;
#endif
}

// What VANDREL_CONSOLE forces: 1 convert, 0 keep the bytes, -1 nothing
// (or a word it does not know).
int forced_conversion(Env* env) {
  std::string value;
  if (!env->GetVariable("VANDREL_CONSOLE", &value)) return -1;
  std::string folded;
  for (char c : value) {
    if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (folded == "utf8") return 1;
  if (folded == "cp932") return 0;
  return -1;
}

// Shift-JIS `text` in UTF-8 through the converter `cd`, after the bytes
// left in *pending by the text before; a lead byte at the end waits there
// for the next text.
std::string convert_text(void* cd, std::string* pending, std::string_view text) {
  std::string out;
#if VANDREL_HAVE_ICONV
  std::string in = *pending;
  in.append(text);
  pending->clear();
  // A Shift-JIS character takes at most 3 bytes in UTF-8.
  out.resize(in.size() * 3);
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  while (src_left > 0) {
    if (iconv(as_iconv(cd), &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
    if (errno == EINVAL) {
      // A lead byte at the end: its second byte comes with the next text.
      pending->assign(src, src_left);
      break;
    }
    // Not Shift-JIS (EILSEQ): the byte goes out as it is.
    *dst++ = *src++;
    --src_left;
    --dst_left;
  }
  out.resize(out.size() - dst_left);
#else
  (void)cd;
  out.assign(*pending);
  out.append(text);
  pending->clear();
#endif
  return out;
}

bool wants_conversion(Env* env, int stream) {
  const int forced = forced_conversion(env);
  if (forced >= 0) return forced == 1;
  return env->ConsoleReadsUtf8(stream);
}

}  // namespace

ConsoleWriter::ConsoleWriter(std::FILE* file, bool convert, int stream, Env* env)
    : file_(file), stream_(stream), env_(env) {
  reset(convert);
}

ConsoleWriter::~ConsoleWriter() { close_cp932_converter(converter_); }

void ConsoleWriter::reset(bool convert) {
  close_cp932_converter(converter_);
  converter_ = nullptr;
  pending_.clear();
  failed_ = false;
  std::clearerr(file_);
  if (convert) converter_ = open_cp932_converter();
}

void ConsoleWriter::put(const char* data, size_t n) {
  if (n > 0 && std::fwrite(data, 1, n, file_) != n) failed_ = true;
}

std::string ConsoleWriter::converted(std::string_view text) {
  return convert_text(converter_, &pending_, text);
}

void ConsoleWriter::write(std::string_view text) {
  if (converter_ == nullptr) {
    put(text.data(), text.size());
    return;
  }
  // In pieces: a statement of hundreds of megabytes is not copied whole.
  constexpr size_t kPiece = size_t{1} << 20;
  while (!text.empty()) {
    const std::string out = converted(text.substr(0, kPiece));
    put(out.data(), out.size());
    text.remove_prefix(text.size() < kPiece ? text.size() : kPiece);
  }
}

std::string ConsoleWriter::shown_v(const char* format, va_list args) {
  if (converter_ == nullptr) return format_text_v(format, args);
  // The converted format keeps its conversion specifications: '%' and the
  // letters after it are ASCII, never the second byte of a character.
  return format_text_v(shown_text(format).c_str(), args);
}

std::string ConsoleWriter::shown(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = shown_v(format, args);
  va_end(args);
  return text;
}

std::string ConsoleWriter::shown_text(std::string_view text) {
  if (converter_ == nullptr) return std::string(text);
  // A character cut at the end of the text stays as it is; the stream's
  // own cut character is left for its next write.
  std::string rest;
  std::string out = convert_text(converter_, &rest, text);
  return out + rest;
}

void ConsoleWriter::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  if (converter_ == nullptr) {
    text = format_text_v(format, args);
  } else {
    // As shown(), after a character the last write cut.
    text = format_text_v(converted(format).c_str(), args);
  }
  va_end(args);
  put(text.data(), text.size());
}

void ConsoleWriter::write_as_is(std::string_view bytes) {
  if (!pending_.empty()) {
    // A character cut before these bytes goes out as it is.
    const std::string rest = std::move(pending_);
    pending_.clear();
    put(rest.data(), rest.size());
  }
  put(bytes.data(), bytes.size());
}

int64_t ConsoleWriter::write_file_part(int fd, int64_t offset, int64_t n, bool as_is) {
  if ((converter_ != nullptr && !as_is) || stream_ < 0 || env_ == nullptr || n <= 0) return 0;
  if (!pending_.empty()) write_as_is("");
  // The bytes must come after what is waiting in the file's buffer.
  if (std::fflush(file_) != 0) {
    failed_ = true;
    return 0;
  }
  int error = 0;
  const int64_t done = env_->CopyFileToStream(fd, offset, n, stream_, &error);
  if (done >= n || error == 0) return done;  // all, or the file ended first
  if (done == 0 && (error == ENOSYS || error == EINVAL)) return 0;  // not between these two
  // The stream refused the bytes (a closed pipe, a full disk): they count
  // as written, like those of a write that failed.
  failed_ = true;
  return n;
}

bool ConsoleWriter::flush() {
  if (!pending_.empty()) {
    // The text ended inside a character: its byte goes out as it is.
    const std::string rest = std::move(pending_);
    pending_.clear();
    put(rest.data(), rest.size());
  }
  if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
  return !failed_;
}

bool console_can_convert() {
#if VANDREL_HAVE_ICONV
  return true;
#else
  return false;
#endif
}

ConsoleWriter& console_out() {
  // Not converted until begin_console says otherwise.
  static ConsoleWriter* writer = new ConsoleWriter(stdout, false, kOutputStream);
  return *writer;
}

ConsoleWriter& console_err() {
  static ConsoleWriter* writer = new ConsoleWriter(stderr, false, kErrorStream);
  return *writer;
}

void begin_console(Env* env) {
  env->KeepRunningOnClosedPipe();
  console_out().set_env(env);
  console_err().set_env(env);
  console_out().reset(wants_conversion(env, kOutputStream));
  console_err().reset(wants_conversion(env, kErrorStream));
}

int finish_console(int status, const char* message) {
  const bool out_written = console_out().flush();
  const bool err_written = console_err().flush();
  if (out_written && err_written) return status;
  if (!out_written && err_written && message != nullptr) {
    console_err().write(message);
    console_err().flush();
  }
  return status == 0 ? 1 : status;
}

bool command_line_is_utf8(Env* env) {
  const int forced = forced_conversion(env);
  if (forced >= 0) return forced == 1;
  return env->CommandLineIsUtf8();
}

std::string console_error_text(std::string_view text) {
  if (!console_err().converts()) return std::string(text);
  // A converter of its own: the stream's may be holding a cut character.
  void* cd = open_cp932_converter();
  if (cd == nullptr) return std::string(text);
  std::string rest;
  std::string out = convert_text(cd, &rest, text);
  close_cp932_converter(cd);
  return out + rest;
}

}  // namespace vandrel
