/*
 * Keeps a small file system in maps: files_ leads from a path to a shared File, and open_ from a
 * descriptor to an Open with its own position and lock flags. OpenFile ties the two together by
 * copying the shared pointer, so later calls on the descriptor no longer need the path. Lock state
 * sits in the File, where all its descriptors see it, and CloseFile gives back what OpenFile took.
 * Failing descriptor calls return -1 or false and put an errno value in *error.
 */
#include "fuzz/memory_env.h"

#include <cerrno>
#include <cstring>

namespace vandrel::fuzz {

bool MemoryEnv::ReadWhole(const std::string& path, std::string* bytes) const {
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  *bytes = it->second->bytes;
  return true;
}

// Puts a new File under the path instead of changing the old one, so descriptors already open keep
// reading the old bytes. Neither the parent folder nor any lock is checked.
void MemoryEnv::WriteWhole(const std::string& path, const void* data, size_t size) {
  auto file = std::make_shared<File>();
  file->bytes.assign(static_cast<const char*>(data), size);
  files_[path] = std::move(file);
}

int MemoryEnv::CountEntries(const std::string& folder) const {
  int count = 0;
  // Each comparison adds 0 or 1. Only the direct parent counts: /fuzz/temp/ds/a is an entry of
  // /fuzz/temp/ds but not of /fuzz/temp.
  for (const auto& entry : files_) count += parent_of(entry.first) == folder;
  for (const std::string& name : folders_) count += parent_of(name) == folder;
  return count;
}

// "/fuzz/temp" gives "/fuzz"; both "/fuzz" and a bare "a.csv" give the empty string.
std::string MemoryEnv::parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool MemoryEnv::folder_exists(const std::string& folder) const {
  // The empty folder always exists, which lets "/fuzz" be made as the first folder and bare file
  // names be created.
  return folder.empty() || folders_.count(folder) != 0;
}

// The pointer leads into open_ and stays valid while other descriptors come and go, until this
// one's entry is erased.
MemoryEnv::Open* MemoryEnv::find_open(int fd, int* error) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    *error = EBADF;
    return nullptr;
  }
  return &it->second;
}

bool MemoryEnv::GetVariable(const char* name, std::string* value) {
  if (name == nullptr) return false;
  auto it = variables_.find(name);
  // A variable set to the empty string reads as if it were not set.
  if (it == variables_.end() || it->second.empty()) return false;
  *value = it->second;
  return true;
}

bool MemoryEnv::SetVariable(const char* name, const char* value) {
  if (name == nullptr) return false;
  if (value == nullptr) {
    variables_.erase(name);
  } else {
    variables_[name] = value;
  }
  return true;
}

bool MemoryEnv::GetWorkingDirectory(std::string* path) {
  *path = "";
  return true;
}

bool MemoryEnv::PathExists(const char* path) {
  return path != nullptr && (files_.count(path) != 0 || IsDirectory(path));
}

bool MemoryEnv::IsDirectory(const char* path) { return path != nullptr && folder_exists(path); }

bool MemoryEnv::CreateDirectory(const char* path) {
  // A file of the same name blocks the folder, but making a folder that already exists succeeds
  // and changes nothing.
  if (path == nullptr || files_.count(path) != 0 || !folder_exists(parent_of(path))) return false;
  folders_.insert(path);
  return true;
}

bool MemoryEnv::RemoveFile(const char* path) { return path != nullptr && files_.erase(path) != 0; }

bool MemoryEnv::RenameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return false;
  auto it = files_.find(from);
  if (it == files_.end() || !folder_exists(parent_of(to)) || folders_.count(to) != 0) return false;
  // This copy keeps the File alive while its old entry is erased. An existing file at the target
  // is replaced, and descriptors open on it keep their bytes.
  std::shared_ptr<File> file = it->second;
  files_.erase(it);
  files_[to] = std::move(file);
  return true;
}

bool MemoryEnv::GetFileSize(const char* path, int64_t* size) {
  if (path == nullptr) return false;
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  *size = static_cast<int64_t>(it->second->bytes.size());
  return true;
}

int MemoryEnv::OpenFile(const char* path, const FileOpenOptions& options, int* error) {
  if (path == nullptr || *path == '\0') {
    *error = ENOENT;
    return -1;
  }
  if (folders_.count(path) != 0) {
    *error = options.write ? EISDIR : EACCES;
    return -1;
  }
  auto it = files_.find(path);
  if (it == files_.end()) {
    if (!options.create || !folder_exists(parent_of(path))) {
      *error = ENOENT;
      return -1;
    }
    it = files_.emplace(path, std::make_shared<File>()).first;
  } else if (options.create && options.exclusive) {
    *error = EEXIST;
    return -1;
  }
  File& file = *it->second;
  Open open;
  open.file = it->second;
  open.write = options.write;
  // A writer is refused while any deny-write lock is held, a reader only while a writer holds one.
  // Opens without deny_write skip the test and leave no lock.
  if (options.deny_write) {
    if (file.exclusive_lock || (options.write && file.shared_locks > 0)) {
      *error = EACCES;
      return -1;
    }
    if (options.write) {
      file.exclusive_lock = open.exclusive_lock = true;
    } else {
      ++file.shared_locks;
      open.shared_lock = true;
    }
  }
  // Truncation waits until the locks are settled, so a refused open leaves the content alone.
  // Other descriptors on the same File see it become empty.
  if (options.truncate && options.write) file.bytes.clear();
  // Numbers only count up and are not handed out again after a close, so a stale descriptor gets
  // EBADF instead of reaching another file.
  const int fd = next_fd_++;
  open_.emplace(fd, std::move(open));
  return fd;
}

int64_t MemoryEnv::ReadFile(int fd, void* buffer, int64_t n, int* error) {
  Open* open = find_open(fd, error);
  if (open == nullptr) return -1;
  if (n < 0) {
    *error = EINVAL;
    return -1;
  }
  const std::string& bytes = open->file->bytes;
  // A seek may have left the position past the end; returning here also keeps the remaining length
  // below from going negative.
  if (open->position >= static_cast<int64_t>(bytes.size())) return 0;
  const int64_t left = static_cast<int64_t>(bytes.size()) - open->position;
  // A read near the end is cut short: with 10 bytes, position 8 and n = 5, it returns 2.
  const int64_t got = n < left ? n : left;
  std::memcpy(buffer, bytes.data() + open->position, static_cast<size_t>(got));
  open->position += got;
  return got;
}

int64_t MemoryEnv::WriteFile(int fd, const void* buffer, int64_t n, int* error) {
  Open* open = find_open(fd, error);
  if (open == nullptr) return -1;
  if (!open->write) {
    *error = EBADF;
    return -1;
  }
  if (n < 0) {
    *error = EINVAL;
    return -1;
  }
  std::string& bytes = open->file->bytes;
  const size_t end = static_cast<size_t>(open->position + n);
  // Writing past the end fills the gap with zeros: 3 bytes at position 10 of a 4-byte file make it
  // 13 bytes long, with bytes 4 to 9 zero. A write inside the file does not shorten it.
  if (end > bytes.size()) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + open->position, buffer, static_cast<size_t>(n));
  open->position += n;
  return n;
}

int64_t MemoryEnv::SeekFile(int fd, int64_t offset, int origin, int* error) {
  Open* open = find_open(fd, error);
  if (open == nullptr) return -1;
  int64_t base = 0;
  // Origin 0 counts from the start, 1 from the current position and 2 from the end, as SEEK_SET,
  // SEEK_CUR and SEEK_END commonly do.
  if (origin == 1) {
    base = open->position;
  } else if (origin == 2) {
    base = static_cast<int64_t>(open->file->bytes.size());
  } else if (origin != 0) {
    *error = EINVAL;
    return -1;
  }
  // A target before the start is refused and the position stays as it was; one past the end is
  // allowed.
  if (base + offset < 0) {
    *error = EINVAL;
    return -1;
  }
  open->position = base + offset;
  return open->position;
}

bool MemoryEnv::CloseFile(int fd, int* error) {
  Open* open = find_open(fd, error);
  if (open == nullptr) return false;
  // Locks are given back before the erase, which destroys the Open and may free a File that no
  // path names any more.
  if (open->shared_lock) --open->file->shared_locks;
  if (open->exclusive_lock) open->file->exclusive_lock = false;
  open_.erase(fd);
  return true;
}

// Writes reach the shared bytes at once, so only the descriptor is checked.
bool MemoryEnv::SyncFile(int fd, int* error) { return find_open(fd, error) != nullptr; }

// Reads by path without a descriptor, so no lock is taken or tested.
int64_t MemoryEnv::ReadFileAt(const char* path, int64_t offset, void* buffer, int64_t n, int* error) {
  if (path == nullptr || offset < 0 || n < 0) {
    *error = EINVAL;
    return -1;
  }
  auto it = files_.find(path);
  if (it == files_.end()) {
    *error = ENOENT;
    return -1;
  }
  const std::string& bytes = it->second->bytes;
  if (offset >= static_cast<int64_t>(bytes.size())) return 0;
  const int64_t left = static_cast<int64_t>(bytes.size()) - offset;
  const int64_t got = n < left ? n : left;
  std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(got));
  return got;
}

// Unlike ReadFile, this leaves the descriptor's position where it was.
int64_t MemoryEnv::ReadDescriptorAt(int fd, int64_t offset, void* buffer, int64_t n, int* error) {
  Open* open = find_open(fd, error);
  if (open == nullptr) return -1;
  if (offset < 0 || n < 0) {
    *error = EINVAL;
    return -1;
  }
  const std::string& bytes = open->file->bytes;
  if (offset >= static_cast<int64_t>(bytes.size())) return 0;
  const int64_t left = static_cast<int64_t>(bytes.size()) - offset;
  const int64_t got = n < left ? n : left;
  std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(got));
  return got;
}

std::string MemoryEnv::GetProfileString(const char*, const char*, const char*, const char* default_value) {
  return default_value != nullptr ? default_value : "";
}

std::string MemoryEnv::LocalTimeText() { return "Thu Jan  1 00:00:00 1970"; }

void MemoryEnv::FatalExit(const char* message, int status) {
  Env* platform = nullptr;
  // The default is cleared first: with this object still installed, Default() would return it and
  // FatalExit would call itself without end.
  Env::SetDefaultForTesting(nullptr);
  platform = Env::Default();
  platform->FatalExit(message, status);
}

}  // namespace vandrel::fuzz
