// The table engine keeps its scratch files in <ROOTDIR>/temp/ds. kvt uses
// the ROOTDIR of its environment when one is set (the product's user folder,
// say); otherwise each run makes a private folder of its own under the
// system's temporary folder (mode 0700, a name no other run has), points
// ROOTDIR at it and removes it, with everything in it, at its end. An
// interrupted run removes it as well.
#pragma once

#include <string>

#include "common/status.h"
#include "platform/env.h"

namespace vandrel::kvt {

class ScratchFolder {
 public:
  // Folders are made, tested and removed through `env`.
  explicit ScratchFolder(Env* env) : env_(env) {}
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes sure that ROOTDIR names an existing folder with a temp/ds folder
  // in it, creating temp/ds when missing. Not found when ROOTDIR names no
  // folder; an I/O error when a folder cannot be made or ROOTDIR set.
  Status prepare();
  // The folder named by ROOTDIR once prepared: the scratch root.
  const std::string& root() const { return root_; }

 private:
  Env* env_;
  std::string root_;
  std::string private_root_;  // the run's own folder, removed at the end
};

}  // namespace vandrel::kvt
