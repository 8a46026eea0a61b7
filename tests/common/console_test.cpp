// The console writer: Shift-JIS texts converted to UTF-8 when asked, bytes
// kept exactly otherwise, a failed write remembered, and the choice made
// from VANDREL_CONSOLE.
#include "common/console.h"
#include "platform/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/cp932.h"

namespace vandrel::testing {
namespace {

// A writer on an in-memory file; text() is what reached it.
class Written {
 public:
  explicit Written(bool convert) : file_(open_memstream(&data_, &size_)), writer_(file_, convert) {}
  ~Written() {
    std::fclose(file_);
    free(data_);
  }
  ConsoleWriter& writer() { return writer_; }
  std::string text() {
    writer_.flush();
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
  ConsoleWriter writer_;
};

TEST(ConsoleWriter, ConvertsShiftJisPiecesToUtf8) {
  const std::string kanji = to_cp932("ファイル「x」は存在しません。");
  // Long enough to be converted in several pieces, one byte off so that
  // characters straddle the pieces' ends.
  const std::string yo = to_cp932("予");
  std::string long_sjis = "a", long_utf8 = "a";
  for (int i = 0; i < 1500000; ++i) {
    long_sjis += yo;
    long_utf8 += "予";
  }
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string shown;
  };
  const Case cases[] = {
      {"ASCII", {"SELECT\n  , x = 1\n"}, "SELECT\n  , x = 1\n"},
      {"double-byte and half-width", {to_cp932("予測ｶﾀｶﾅ\\")}, "予測ｶﾀｶﾅ\\"},
      // 0x5C is the second byte of 予 and must not be read on its own.
      {"second byte 0x5C", {to_cp932("予") + "\\n"}, "予\\n"},
      {"a message", {kanji}, "ファイル「x」は存在しません。"},
      {"a character cut between two texts", {kanji.substr(0, 3), kanji.substr(3)},
       "ファイル「x」は存在しません。"},
      {"bytes that are not Shift-JIS go out as they are", {"a\xA0" "b\xFD"}, "a\xA0" "b\xFD"},
      {"a text ending inside a character", {"ab\x83"}, "ab\x83"},
      {"a long text", {long_sjis}, long_utf8},
  };
  for (const Case& c : cases) {
    Written converted(true);
    ASSERT_TRUE(converted.writer().converts());
    for (const std::string& piece : c.pieces) converted.writer().write(piece);
    EXPECT_EQ(converted.text(), c.shown) << c.name;

    Written kept(false);
    std::string all;
    for (const std::string& piece : c.pieces) {
      kept.writer().write(piece);
      all += piece;
    }
    EXPECT_EQ(kept.text(), all) << c.name << ": unconverted bytes changed";
  }
}

TEST(ConsoleWriter, PrintConvertsTheFormatAndKeepsTheArguments) {
  // A path typed on a UTF-8 terminal and one in Shift-JIS: both are the
  // user's own bytes and go out unchanged.
  const std::string format = to_cp932("ファイル「%s」は存在しません。(%d)\n");
  const std::string utf8_path = "データ/iris.kvt";
  const std::string sjis_path = to_cp932("データ/iris.kvt");
  Written converted(true);
  converted.writer().print(format.c_str(), utf8_path.c_str(), -3);
  converted.writer().print(format.c_str(), sjis_path.c_str(), 7);
  EXPECT_EQ(converted.text(), "ファイル「" + utf8_path + "」は存在しません。(-3)\n" +
                                  "ファイル「" + sjis_path + "」は存在しません。(7)\n");

  Written kept(false);
  kept.writer().print(format.c_str(), sjis_path.c_str(), 7);
  EXPECT_EQ(kept.text(), to_cp932("ファイル「データ/iris.kvt」は存在しません。(7)\n"));
}

TEST(ConsoleWriter, ShownIsWhatPrintAndWriteWouldWrite) {
  // A failure's message is made where it is found and written later: the
  // bytes must be those print() and write() would have written then, the
  // typed path unchanged.
  const std::string format = to_cp932("ファイル「%s」は存在しません。(%d)\n");
  const std::string reason = to_cp932("ヘッダの途中で終わっています") + "\x83";
  for (const std::string& path : {std::string("データ/iris.kvt"), to_cp932("データ/iris.kvt")}) {
    for (bool convert : {true, false}) {
      Written printed(convert);
      printed.writer().print(format.c_str(), path.c_str(), -4);
      printed.writer().write(reason);
      Written later(convert);
      const std::string text =
          later.writer().shown(format.c_str(), path.c_str(), -4) + later.writer().shown_text(reason);
      EXPECT_EQ(later.text(), "") << "shown() wrote";
      later.writer().write_as_is(text);
      EXPECT_EQ(later.text(), printed.text()) << convert;
    }
  }
}

TEST(ConsoleWriter, RemembersATextTheFileCouldNotTake) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    ConsoleWriter writer(full, true);
    writer.write(to_cp932("予測"));
    EXPECT_FALSE(writer.flush());
    EXPECT_TRUE(writer.failed());
    // Once failed, always failed, even when later flushes have nothing to do.
    EXPECT_FALSE(writer.flush());
    writer.reset(true);
    EXPECT_FALSE(writer.failed());
  }
  std::fclose(full);
}

TEST(ConsoleWriter, VandrelConsoleForcesEitherWay) {
  // The test's standard output and error are not terminals: without the
  // variable (or with a word it does not know) nothing is converted.
  const struct {
    const char* value;
    bool converts;
  } cases[] = {
      {nullptr, false}, {"utf-8", true}, {"UTF8", true}, {"cp932", false}, {"CP932", false},
      {"latin1", false},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("VANDREL_CONSOLE");
    } else {
      setenv("VANDREL_CONSOLE", c.value, 1);
    }
    begin_console(Env::Default());
    EXPECT_EQ(console_out().converts(), c.converts) << (c.value ? c.value : "unset");
    EXPECT_EQ(console_err().converts(), c.converts) << (c.value ? c.value : "unset");
    EXPECT_EQ(console_error_text(to_cp932("予測")), c.converts ? "予測" : to_cp932("予測"));
  }
  unsetenv("VANDREL_CONSOLE");
  begin_console(Env::Default());
}

}  // namespace
}  // namespace vandrel::testing
