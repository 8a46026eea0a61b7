// The usage text of the vandrel command: its three forms, each with the
// meaning of its arguments.
#pragma once

#include "common/console.h"

namespace vandrel {

void print_usage(ConsoleWriter& out);

// The options (--form, --max-depth, --help, --version), shown after the
// usage text by --help.
void print_options(ConsoleWriter& out);

}  // namespace vandrel
