#include "kvt/scratch_folder.h"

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

bool prepare_scratch_folder(std::string* error) {
  Env* env = Env::Default();
  std::string root;
  if (env->GetVariable("ROOTDIR", &root)) {
    // Someone else's folder: used, never created.
    if (!env->IsDirectory(root.c_str())) {
      *error = "ROOTDIR names " + root + ", which is not a folder";
      return false;
    }
  } else {
    root = system_temp_folder(env) + "/kvt-scratch";
    if (!make_folder(env, root, error)) return false;
    if (!env->SetVariable("ROOTDIR", root.c_str())) {
      *error = "cannot set ROOTDIR to " + root;
      return false;
    }
  }
  return make_folder(env, root + "/temp", error) && make_folder(env, root + "/temp/ds", error);
}

}  // namespace vandrel::kvt
