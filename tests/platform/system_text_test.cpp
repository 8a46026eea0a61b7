// Texts in Shift-JIS: the conversion of UTF-8 texts, with the first
// character code page 932 has no code for, and the words of an error number.
// Built for both platforms: the Windows side converts through the system.
#include "platform/system_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>

namespace {

using vandrel::error_text;
using vandrel::utf8_to_cp932;

TEST(Utf8ToCp932, ConvertsWhatCodePage932Holds) {
  struct Case {
    const char* utf8;
    std::string cp932;
  } cases[] = {
      {"", ""},
      {"Petal.Length <= 2.45", "Petal.Length <= 2.45"},
      {"\xE3\x82\xAF\xE3\x83\xA9\xE3\x82\xB9", "\x83N\x83\x89\x83X"},  // クラス
      {"\xE3\x82\xBD", "\x83\x5C"},                                  // ソ: a backslash as its second byte
      {"\xEF\xBD\xB1", "\xB1"},                                      // half-width ｱ
      {"a\xE2\x91\xA0z", "a\x87\x40z"},                              // ① of the NEC row
      {"\xE9\xAB\x99", "\xFB\xFC"},                                  // 髙 of the IBM extension
  };
  for (const Case& c : cases) {
    std::string out = "left over";
    size_t refused_at = 99;
    EXPECT_TRUE(utf8_to_cp932(c.utf8, &out, &refused_at)) << c.utf8;
    EXPECT_EQ(out, c.cp932) << c.utf8;
  }
}

TEST(Utf8ToCp932, NamesTheFirstCharacterItCannotHold) {
  struct Case {
    std::string utf8;
    size_t refused_at;
  } cases[] = {
      {"snow \xE2\x98\x83 man", 5},                       // U+2603
      {"\xF0\x9F\x98\x80", 0},                            // an emoji
      {"\xE3\x82\xAF\xC3\xA9\xE2\x98\x83", 3},            // é after ク
      {"ok\xFF", 2},                                      // not UTF-8
      {"cut \xE3\x82", 4},                                // a character cut short
  };
  for (const Case& c : cases) {
    std::string out;
    size_t refused_at = 99;
    EXPECT_FALSE(utf8_to_cp932(c.utf8, &out, &refused_at)) << c.utf8;
    EXPECT_EQ(refused_at, c.refused_at) << c.utf8;
  }
}

TEST(ErrorText, GivesWordsNotNumbers) {
  EXPECT_EQ(error_text(0), "0");
  for (int error : {ENOENT, EACCES, ENOSPC, EEXIST}) {
    const std::string words = error_text(error);
    EXPECT_GT(words.size(), 3u) << error;
    EXPECT_NE(words, std::to_string(error));
    EXPECT_NE(words.back(), '\n') << error;
  }
#if !defined(_WIN32)
  // In the C locale, the C library's English words.
  const char* before = getenv("LC_ALL");
  const std::string kept = before != nullptr ? before : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
  if (before != nullptr) setenv("LC_ALL", kept.c_str(), 1);
  else unsetenv("LC_ALL");
#endif
}

}  // namespace
