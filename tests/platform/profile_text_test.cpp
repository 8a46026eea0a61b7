// The settings lookup: which entry of a profile text a section and key find.
#include "platform/profile_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(ProfileText, FindsTheValueOfScriptDebugMsgPath) {
  const std::string long_value(1500, 'x');
  const Case kCases[] = {
      {"plain", "[script]\ndebug_msg_path=/var/log/k.log\n", "/var/log/k.log"},
      {"names ignore case", "[SCRIPT]\nDebug_Msg_Path=/a\n", "/a"},
      {"blanks around names and value", "  [ script ]  \n  debug_msg_path  =  /a b  \n", "/a b"},
      {"tabs and CR LF", "[script]\r\n\tdebug_msg_path\t=\t/a\t\r\n", "/a"},
      {"quoted value", "[script]\ndebug_msg_path=\" /a \"\n", " /a "},
      {"single-quoted value", "[script]\ndebug_msg_path='/a'\n", "/a"},
      {"unpaired quote kept", "[script]\ndebug_msg_path=\"/a\n", "\"/a"},
      {"empty value", "[script]\ndebug_msg_path=\n", ""},
      {"value with equals sign", "[script]\ndebug_msg_path=a=b\n", "a=b"},
      {"semicolon inside value kept", "[script]\ndebug_msg_path=/a;b\n", "/a;b"},
      {"no line feed at the end", "[script]\ndebug_msg_path=/a", "/a"},
      {"byte order mark", "\xEF\xBB\xBF[script]\ndebug_msg_path=/a\n", "/a"},
      {"first entry wins", "[script]\ndebug_msg_path=/a\ndebug_msg_path=/b\n", "/a"},
      {"first section wins", "[script]\nx=1\n[other]\n[script]\ndebug_msg_path=/b\n", "not found"},
      {"other section", "[other]\ndebug_msg_path=/a\n", "not found"},
      {"before any section", "debug_msg_path=/a\n[script]\n", "not found"},
      {"commented out", "[script]\n;debug_msg_path=/a\n#debug_msg_path=/b\n", "not found"},
      {"key is a prefix only", "[script]\ndebug_msg_path2=/a\n", "not found"},
      {"section without close", "[script\ndebug_msg_path=/a\n", "not found"},
      {"empty text", "", "not found"},
      {"Shift-JIS bytes kept", "[script]\ndebug_msg_path=C:\\\x83\x8D\x83O\n", "C:\\\x83\x8D\x83O"},
      {"long value whole", "[script]\ndebug_msg_path=" + long_value + "\n", long_value},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(vandrel::find_profile_value(c.text, "script", "debug_msg_path", "not found"), c.expected)
        << c.name;
  }
}

}  // namespace
