// The usage text of the vandrel command: its three forms, each with the
// meaning of its arguments; and the help text, which adds the options.
#pragma once

#include "common/console.h"

namespace vandrel {

// The usage text, as printed for a wrong argument count on every system.
void print_usage(ConsoleWriter& out);

// The text of --help: the usage text with an example of this system's paths,
// then the options (--form, --max-depth, --quiet, --help, --version).
void print_help(ConsoleWriter& out);

}  // namespace vandrel
