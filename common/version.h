// The version of the programs, from the CMake project.
#pragma once

namespace vandrel {

inline constexpr char kVersion[] = VANDREL_VERSION;

}  // namespace vandrel
