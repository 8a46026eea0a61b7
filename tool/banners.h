// The banners the console shows before the guard and before the statement.
#pragma once

namespace vandrel {

inline constexpr char kDropBanner[] = "\n\n------------- drop table ----------------------\n\n";
inline constexpr char kSelectBanner[] = "\n\n------------- Select ----------------------\n\n";

}  // namespace vandrel
