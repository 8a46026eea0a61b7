// What the table engine reaches the system through, handed to it by its
// user as a database library takes its Env in its options: the Env of every
// system call the engine makes and the scratch root, whose temp/ds folder
// holds the engine's scratch files.
#pragma once

#include <string>

#include "platform/env.h"

namespace vandrel {

struct EngineOptions {
  Env* env = nullptr;
  // The user folder (ROOTDIR). Empty when none was given: naming a scratch
  // file then ends the process with the missing-root message.
  std::string scratch_root;

  // <scratch_root>/temp/ds
  std::string scratch_folder() const { return scratch_root + "/temp/ds"; }

  // The process's own: the default Env and the ROOTDIR of its environment.
  // For the interfaces whose users give neither (the engine's constructors
  // kept from before the options, and the tests).
  static EngineOptions FromProcess();
};

}  // namespace vandrel
