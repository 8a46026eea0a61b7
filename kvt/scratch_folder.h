// The table engine keeps its scratch files in <ROOTDIR>/temp/ds. kvt uses
// the ROOTDIR of its environment when one is set (the product's user folder,
// say), and otherwise a folder of its own under the system's temporary
// folder, which it points ROOTDIR at.
#pragma once

#include <string>

namespace vandrel::kvt {

// Makes sure that ROOTDIR names an existing folder with a temp/ds folder in
// it, creating temp/ds when missing. False with *error when it cannot.
bool prepare_scratch_folder(std::string* error);

}  // namespace vandrel::kvt
