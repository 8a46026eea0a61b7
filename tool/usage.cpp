#include "tool/usage.h"

#include "common/messages.h"

namespace vandrel {
namespace {

using namespace msg;

// The three blocks, text by text; each form repeats the argument notes of
// the one before and adds its own.
const char* const kUsageTexts[] = {
    kUsageH1, kUsageS1, kUsageNL, kUsageA1, kUsageA2, kUsageA3, kUsageA4, kUsageA5, kUsageA6,
    kUsageA7, kUsageNL,
    kUsageH2, kUsageS2, kUsageNL, kUsageA1, kUsageA2, kUsageA3, kUsageA4, kUsageA5, kUsageA6,
    kUsageA7, kUsageF1, kUsageF2, kUsageF3, kUsageNL,
    kUsageH3, kUsageS3, kUsageNL, kUsageA1, kUsageA2, kUsageA3, kUsageA4, kUsageA5, kUsageA6,
    kUsageA7, kUsageF1, kUsageF2, kUsageF3, kUsageST, kUsageNL,
};
static_assert(sizeof kUsageTexts / sizeof kUsageTexts[0] == 40);

const char* const kOptionTexts[] = {
    kUsageOptions,          kUsageOptionForm,       kUsageOptionMaxDepth, kUsageOptionQuiet,
    kUsageOptionSelectOnly, kUsageOptionKeep,       kUsageOptionQuoteNames, kUsageOptionSqlEncoding,
    kUsageOptionHelp,       kUsageOptionVersion,    kUsageMoreStyles,
};

// The help text's example of a user folder (kUsageA7 in the usage text) is
// a path of the system the program runs on.
#ifdef _WIN32
const char* const kHelpExample = kUsageA7;
#else
const char* const kHelpExample = kUsageA7Posix;
#endif

}  // namespace

void print_usage(ConsoleWriter& out) {
  for (const char* text : kUsageTexts) out.write(text);
}

void print_help(ConsoleWriter& out) {
  for (const char* text : kUsageTexts) out.write(text == kUsageA7 ? kHelpExample : text);
  for (const char* text : kOptionTexts) out.write(text);
}

}  // namespace vandrel
