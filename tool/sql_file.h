// Writing the SQL file whole or not at all: the text goes to a new file
// beside the target, which then replaces the target by a rename. A reader
// of the path sees either the earlier file or the complete new one.
#pragma once

#include <initializer_list>
#include <string_view>

namespace vandrel {

enum class SqlFileStatus {
  kWritten,
  kCannotOpen,   // no new file can be made beside the target
  kCannotWrite,  // made, but writing, flushing or the rename failed
};

// On any failure the new file is removed and the target is untouched.
SqlFileStatus write_file_whole(const char* path, std::string_view text);
// The same for a text given as pieces, written one after another (a large
// statement is not copied once more just to be joined to its guard).
SqlFileStatus write_file_whole(const char* path, std::initializer_list<std::string_view> pieces);

}  // namespace vandrel
