// Writing the SQL file whole or not at all, in text mode, through a
// ReplacingFile (common/replacing_file.h): a reader of the path sees either
// the earlier file or the complete new one. A caller that writes the file
// piece by piece uses a ReplacingFile itself.
#pragma once

#include <initializer_list>
#include <string_view>

namespace vandrel {

enum class SqlFileStatus {
  kWritten,
  kCannotOpen,   // no new file can be made, or the target may not be written
  kCannotWrite,  // made, but writing, flushing or the rename failed
};

// On any failure the new file is removed and the target is untouched.
SqlFileStatus write_file_whole(const char* path, std::string_view text);
// The same for a text given as pieces, written one after another (a large
// statement is not copied once more just to be joined to its guard).
SqlFileStatus write_file_whole(const char* path, std::initializer_list<std::string_view> pieces);

}  // namespace vandrel
