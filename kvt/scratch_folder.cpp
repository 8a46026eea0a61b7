/*
 * Finds or makes the folder that scratch files go under. prepare() takes the folder ROOTDIR names,
 * or else makes a private one, registers it as live and points ROOTDIR at it. The destructor
 * unregisters and removes only a private folder, which it tells by a non-empty private_root_.
 */
#include "kvt/scratch_folder.h"

#include "common/live_files.h"
#include "platform/env.h"

namespace vandrel::kvt {

namespace {

std::string system_temp_folder(Env* env) {
  std::string value;
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    if (env->GetVariable(name, &value)) return value;
  }
  return "/tmp";
}

Status make_folder(Env* env, const std::string& path) {
  if (env->IsDirectory(path.c_str()) || env->CreateDirectory(path.c_str())) return Status();
  return Status::IoError("cannot create the scratch folder " + path);
}

}  // namespace

ScratchFolder::~ScratchFolder() {
  if (private_root_.empty()) return;
  // Deepest folder first, the reverse of the order in which prepare() registers them; the empty
  // entry stands for the root itself.
  for (const char* sub : {"/temp/ds", "/temp", ""}) {
    unregister_live_folder((private_root_ + sub).c_str());
  }
  env_->RemoveFolderTree(private_root_.c_str());
}

Status ScratchFolder::prepare() {
  Env* env = env_;
  std::string root;
  if (env->GetVariable("ROOTDIR", &root)) {
    // Someone else's folder: used, never created.
    if (!env->IsDirectory(root.c_str())) return Status::NotFound("ROOTDIR names " + root + ", which is not a folder");
    for (const char* sub : {"/temp", "/temp/ds"}) {
      if (Status made = make_folder(env, root + sub); !made.ok()) return made;
    }
    root_ = root;
    return Status();
  }
  const std::string prefix = system_temp_folder(env) + "/kvt-";
  if (!env->CreateUniqueFolder(prefix, &private_root_)) {
    return Status::IoError("cannot create a scratch folder " + prefix + "XXXXXX");
  }
  // A fatal end or an interrupt removes them once they are empty.
  register_live_folder(private_root_.c_str());
  // The parent comes first, so that temp/ds has a folder to be made in.
  for (const char* sub : {"/temp", "/temp/ds"}) {
    const std::string folder = private_root_ + sub;
    if (Status made = make_folder(env, folder); !made.ok()) return made;
    register_live_folder(folder.c_str());
  }
  if (!env->SetVariable("ROOTDIR", private_root_.c_str())) {
    return Status::IoError("cannot set ROOTDIR to " + private_root_);
  }
  // Set only after every step has worked, so a failed step leaves root_ alone; private_root_ was
  // filled earlier, so the destructor still removes a half-made folder.
  root_ = private_root_;
  return Status();
}

}  // namespace vandrel::kvt
