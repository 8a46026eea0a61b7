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

bool make_folder(Env* env, const std::string& path, std::string* error) {
  if (env->IsDirectory(path.c_str()) || env->CreateDirectory(path.c_str())) return true;
  *error = "cannot create the scratch folder " + path;
  return false;
}

}  // namespace

ScratchFolder::~ScratchFolder() {
  if (private_root_.empty()) return;
  for (const char* sub : {"/temp/ds", "/temp", ""}) {
    unregister_live_folder((private_root_ + sub).c_str());
  }
  env_->RemoveFolderTree(private_root_.c_str());
}

bool ScratchFolder::prepare(std::string* error) {
  Env* env = env_;
  std::string root;
  if (env->GetVariable("ROOTDIR", &root)) {
    // Someone else's folder: used, never created.
    if (!env->IsDirectory(root.c_str())) {
      *error = "ROOTDIR names " + root + ", which is not a folder";
      return false;
    }
    if (!make_folder(env, root + "/temp", error) || !make_folder(env, root + "/temp/ds", error)) return false;
    root_ = root;
    return true;
  }
  const std::string prefix = system_temp_folder(env) + "/kvt-";
  if (!env->CreateUniqueFolder(prefix, &private_root_)) {
    *error = "cannot create a scratch folder " + prefix + "XXXXXX";
    return false;
  }
  // A fatal end or an interrupt removes them once they are empty.
  register_live_folder(private_root_.c_str());
  for (const char* sub : {"/temp", "/temp/ds"}) {
    const std::string folder = private_root_ + sub;
    if (!make_folder(env, folder, error)) return false;
    register_live_folder(folder.c_str());
  }
  if (!env->SetVariable("ROOTDIR", private_root_.c_str())) {
    *error = "cannot set ROOTDIR to " + private_root_;
    return false;
  }
  root_ = private_root_;
  return true;
}

}  // namespace vandrel::kvt
