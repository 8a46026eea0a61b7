#include "tests/dbcheck/bare_name.h"

namespace vandrel::testing {

bool written_bare(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') continue;
    if (c >= 0xA1 && c <= 0xDF) continue;
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 < name.size()) {
      unsigned char t = static_cast<unsigned char>(name[i + 1]);
      if (t >= 0x40 && t <= 0xFC && t != 0x7F) {
        ++i;
        continue;
      }
    }
    return false;
  }
  return true;
}

}  // namespace vandrel::testing
