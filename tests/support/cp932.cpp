#include "tests/support/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace vandrel::testing {

std::string to_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == (iconv_t)-1) {
    ADD_FAILURE() << "no UTF-8 to CP932 conversion here";
    return std::string();
  }
  // A code page 932 character never takes more bytes than its UTF-8 form.
  std::string in(utf8), out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), (size_t)-1) << utf8;
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace vandrel::testing
