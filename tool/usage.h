// The usage text of the vandrel command: its three forms, each with the
// meaning of its arguments.
#pragma once

#include <cstdio>

namespace vandrel {

void print_usage(std::FILE* out);

// The options (--form, --max-depth, --help, --version), shown after the
// usage text by --help.
void print_options(std::FILE* out);

}  // namespace vandrel
