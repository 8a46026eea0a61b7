// The --help texts of kvt and of each of its commands.
#pragma once

namespace vandrel::kvt {

extern const char kMainHelp[];
extern const char kInfoHelp[];
extern const char kDumpHelp[];
extern const char kImportHelp[];
extern const char kConvertHelp[];
extern const char kImportPmmlHelp[];
extern const char kTreeHelp[];

}  // namespace vandrel::kvt
