#include "platform/env.h"

namespace vandrel {

Env* default_platform_env();  // defined by the operating system's implementation

namespace {
Env* installed_env = nullptr;
}

Env* Env::Default() { return installed_env != nullptr ? installed_env : default_platform_env(); }

void Env::SetDefaultForTesting(Env* env) { installed_env = env; }

}  // namespace vandrel
