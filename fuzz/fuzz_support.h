// Shared pieces of the fuzz targets: an Env whose files live in memory,
// installed as the default on first use (no execution touches the disk);
// one scratch user folder in it for the whole fuzzing process (ROOTDIR with
// its temp/ds), files written into it, and a byte-exact text picture of a
// loaded sheet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class DataSheet;

namespace vandrel::fuzz {

class MemoryEnv;

// The in-memory Env, installed as Env::Default() on first use.
MemoryEnv& memory_env();
// The user folder, made on first use.
const std::string& scratch_root();
// A path inside the user folder.
std::string scratch_path(const char* name);
// Replaces the file at `path` with `size` bytes.
void write_file(const std::string& path, const uint8_t* data, size_t size);
// The file's bytes; empty when there is none.
std::string file_bytes(const std::string& path);
bool file_exists(const std::string& path);
// Number of entries in <ROOTDIR>/temp/ds.
int scratch_file_count();

// Every column (type, name), every dictionary and every cell's bytes. Reads
// each cell through the sheet's own accessors, so a sheet that is not whole
// shows up under the sanitizers here.
std::string picture(DataSheet& sheet);

// Ends the process with a message: the fuzzer records the input.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

}  // namespace vandrel::fuzz
