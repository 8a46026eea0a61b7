// Replacing a file: through links, keeping permissions, refusing what may
// not be written, writing in place when nothing else is possible, short
// names beside long ones, writing through devices and pipes. The cases of
// permissions run in a child process as an unprivileged user, since
// permissions do not bind the superuser.
#include "common/replacing_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_in_child.h"
#include "tests/support/scratch_root.h"

namespace vandrel::testing {
namespace {

namespace fs = std::filesystem;
using Failure = ReplacingFile::Failure;

constexpr uid_t kNobody = 65534;

// Drops the superuser's rights for the rest of this process; false when it
// cannot.
bool become_unprivileged() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() != 0;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Collects what a child finds wrong, one line each, for standard error.
struct Problems {
  std::string text;
  template <typename A, typename B>
  void equal(const char* what, const A& got, const B& want) {
    if (!(got == want)) text += std::string(what) + " differs\n";
  }
};

class ReplacingFileTest : public ScratchTest {
 protected:
  void SetUp() override {
    // The unprivileged child makes its own folder here.
    fs::permissions(scratch_.root(), fs::perms::all);
  }

  // Runs `body` (given a fresh folder of its own) in an unprivileged child;
  // its problems come back as the child's standard error.
  void run_as_user(const std::string& name, const std::function<void(const std::string&, Problems*)>& body) {
    const std::string dir = scratch_.path(name);
    ChildEnd end = run_in_child([&] {
      umask(022);
      if (!become_unprivileged()) {
        std::fputs("cannot drop the superuser's rights\n", stderr);
        _exit(1);
      }
      fs::create_directory(dir);
      Problems problems;
      body(dir, &problems);
      std::fputs(problems.text.c_str(), stderr);
      _exit(problems.text.empty() ? 0 : 1);
    });
    EXPECT_TRUE(end.exited) << name;
    EXPECT_EQ(end.output, "") << name;
  }
};

TEST_F(ReplacingFileTest, WhatIsReplacedAndWhatIsRefused) {
  const std::string long_name(252, 'n');
  struct Case {
    const char* name;
    // Prepares the folder; returns the path handed to open.
    std::function<std::string(const std::string& dir)> setup;
    bool written;
    Failure failure;       // when not written
    int error;             // when not written
    const char* written_at;  // where the new bytes land (relative), or where the old stay
    int mode;                // its permission bits afterwards
    std::vector<std::string> left;  // entries of the folder afterwards
  };
  auto file = [](const std::string& path, int mode) {
    write_file_bytes(path, "old\n");
    chmod(path.c_str(), static_cast<mode_t>(mode));
  };
  const Case cases[] = {
      {"a new file", [](const std::string& d) { return d + "/out.sql"; }, true, Failure::kNone, 0, "out.sql",
       0644, {"out.sql"}},
      {"an existing file keeps its mode",
       [&](const std::string& d) {
         file(d + "/out.sql", 0640);
         return d + "/out.sql";
       },
       true, Failure::kNone, 0, "out.sql", 0640, {"out.sql"}},
      {"a link stays a link",
       [&](const std::string& d) {
         file(d + "/real.sql", 0604);
         fs::create_symlink("real.sql", d + "/out.sql");
         return d + "/out.sql";
       },
       true, Failure::kNone, 0, "real.sql", 0604, {"out.sql", "real.sql"}},
      {"a link to a link into another folder",
       [&](const std::string& d) {
         fs::create_directory(d + "/sub");
         file(d + "/sub/real.sql", 0600);
         fs::create_symlink(d + "/sub/real.sql", d + "/mid");
         fs::create_symlink("mid", d + "/out.sql");
         return d + "/out.sql";
       },
       true, Failure::kNone, 0, "sub/real.sql", 0600, {"mid", "out.sql", "sub"}},
      {"a dangling link makes its target",
       [&](const std::string& d) {
         fs::create_symlink("made.sql", d + "/out.sql");
         return d + "/out.sql";
       },
       true, Failure::kNone, 0, "made.sql", 0644, {"made.sql", "out.sql"}},
      {"a 252-byte name", [&](const std::string& d) { return d + "/" + long_name; }, true, Failure::kNone, 0,
       long_name.c_str(), 0644, {long_name}},
      {"a read-only file is refused",
       [&](const std::string& d) {
         file(d + "/out.sql", 0444);
         return d + "/out.sql";
       },
       false, Failure::kCreate, EACCES, "out.sql", 0444, {"out.sql"}},
      {"a read-only file behind a link is refused",
       [&](const std::string& d) {
         file(d + "/real.sql", 0444);
         fs::create_symlink("real.sql", d + "/out.sql");
         return d + "/out.sql";
       },
       false, Failure::kCreate, EACCES, "real.sql", 0444, {"out.sql", "real.sql"}},
      {"a writable file in a closed folder is written in place",
       [&](const std::string& d) {
         file(d + "/out.sql", 0666);
         chmod(d.c_str(), 0555);
         return d + "/out.sql";
       },
       true, Failure::kNone, 0, "out.sql", 0666, {"out.sql"}},
      {"no file in a closed folder",
       [&](const std::string& d) {
         chmod(d.c_str(), 0555);
         return d + "/out.sql";
       },
       false, Failure::kCreate, EACCES, nullptr, 0, {}},
      {"a folder",
       [&](const std::string& d) {
         fs::create_directory(d + "/out.sql");
         return d + "/out.sql";
       },
       false, Failure::kCreate, EISDIR, nullptr, 0, {"out.sql"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    run_as_user("case" + std::to_string(n++), [&](const std::string& dir, Problems* p) {
      const std::string target = c.setup(dir);
      {
        ReplacingFile out(Env::Default());
        const bool opened = out.open(target.c_str(), ReplacingFile::Mode::kText);
        const bool committed = opened && out.write("new\n", 4) && out.commit();
        p->equal("written", committed, c.written);
        if (!c.written) {
          p->equal("failure", out.failure(), c.failure);
          p->equal("error", out.error(), c.error);
        }
      }
      chmod(dir.c_str(), 0755);
      if (c.written_at != nullptr) {
        const std::string at = dir + "/" + c.written_at;
        p->equal("bytes", read_file_bytes(at), std::string(c.written ? "new\n" : "old\n"));
        p->equal("mode", mode_of(at), c.mode);
      }
      p->equal("entries", entries(dir), c.left);
      if (fs::is_symlink(dir + "/out.sql") != (std::string(c.name).find("link") != std::string::npos)) {
        p->text += "the link was replaced\n";
      }
    });
  }
}

// Until the commit the target is untouched; an object let go without one
// takes its new file with it.
TEST_F(ReplacingFileTest, NothingChangesBeforeTheCommit) {
  const std::string dir = scratch_.path("d");
  fs::create_directory(dir);
  write_file_bytes(dir + "/out.kvt", "old");
  {
    ReplacingFile out(Env::Default());
    ASSERT_TRUE(out.open((dir + "/out.kvt").c_str(), ReplacingFile::Mode::kBinary));
    ASSERT_TRUE(out.write("new bytes", 9));
    EXPECT_EQ(entries(dir).size(), 2u);
    EXPECT_EQ(read_file_bytes(dir + "/out.kvt"), "old");
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.kvt"});
  EXPECT_EQ(read_file_bytes(dir + "/out.kvt"), "old");
}

// A device or a pipe is written through, never replaced: the bytes go into
// it as they are written, the path keeps its kind, and nothing is made
// beside it. What went through cannot be read back.
TEST_F(ReplacingFileTest, DevicesAndPipesAreWrittenThroughNeverReplaced) {
  const std::string dir = scratch_.path("d");
  fs::create_directory(dir);
  // More than the writer gathers, in text mode.
  std::string text;
  while (text.size() < 3u << 20) text += "SELECT " + std::to_string(text.size()) + " AS x;\n";

  // A FIFO: its reader gets every byte, and it stays a FIFO.
  const std::string fifo = dir + "/out.sql";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A second name of the FIFO, outside the folder, lets the reader go
  // whatever the writer did.
  const std::string keep = scratch_.path("fifo");
  fs::create_hard_link(fifo, keep);
  std::string got;
  std::atomic<bool> read_all{false};
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char piece[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, piece, sizeof piece)) > 0;) got.append(piece, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
    read_all = true;
  });
  {
    ReplacingFile out(Env::Default());
    const bool opened = out.open(fifo.c_str(), ReplacingFile::Mode::kText);
    EXPECT_TRUE(opened && out.write(text.data(), static_cast<int64_t>(text.size())) && out.commit());
    EXPECT_TRUE(out.writes_through());
  }
  while (!read_all) {
    const int unblock = ::open(keep.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_TRUE(got == text) << got.size() << " bytes of " << text.size();
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.sql"});

  // A character device: a private null device where one can be made (the
  // superuser), reached through a link as well; else /dev/null.
  const std::string device = dir + "/null";
  const bool own_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::string null_path = own_device ? device : "/dev/null";
  fs::create_symlink(null_path, dir + "/link.sql");
  for (const std::string& target : {null_path, dir + "/link.sql"}) {
    // What went through cannot be read back.
    const auto write_null = [&] {
      ReplacingFile out(Env::Default());
      return out.open(target.c_str(), ReplacingFile::Mode::kBinary) && out.write("new\n", 4) &&
             out.writes_through() && !out.write_again(0, 3) && out.error() == ESPIPE;
    };
    if (own_device) {
      EXPECT_TRUE(write_null()) << target;
    } else {
      // /dev/null is shared: only an unprivileged user tries it.
      run_as_user("null" + std::to_string(target.size()), [&](const std::string&, Problems* p) {
        p->equal("written", write_null(), true);
      });
    }
    EXPECT_TRUE(fs::is_character_file(null_path)) << target;
    EXPECT_TRUE(fs::is_symlink(dir + "/link.sql"));
  }

  // A folder is refused.
  ReplacingFile folder(Env::Default());
  EXPECT_FALSE(folder.open(dir.c_str(), ReplacingFile::Mode::kBinary));
  EXPECT_EQ(folder.failure(), Failure::kCreate);
  EXPECT_EQ(folder.error(), EISDIR);
}

// A file with another hard link is replaced like any other: the path gets
// the new text, the other link keeps the earlier one (the price of never
// writing a file in place).
TEST_F(ReplacingFileTest, AHardLinkedFileIsReplacedAndItsOtherLinkKeepsTheOldText) {
  const std::string h1 = scratch_.path("h1.sql"), h2 = scratch_.path("h2.sql");
  write_file_bytes(h1, "old\n");
  fs::create_hard_link(h1, h2);
  ReplacingFile out(Env::Default());
  ASSERT_TRUE(out.open(h1.c_str(), ReplacingFile::Mode::kBinary) && out.write("new\n", 4) && out.commit());
  EXPECT_EQ(read_file_bytes(h1), "new\n");
  EXPECT_EQ(read_file_bytes(h2), "old\n");
  EXPECT_EQ(fs::hard_link_count(h1), 1u);
}

TEST_F(ReplacingFileTest, WouldReplaceTheSameFileUnderAnyName) {
  const std::string a = scratch_.path("a.csv");
  write_file_bytes(a, "x\n");
  write_file_bytes(scratch_.path("b.csv"), "x\n");
  fs::create_symlink(a, scratch_.path("link.csv"));
  fs::create_hard_link(a, scratch_.path("hard.csv"));
  struct Case {
    std::string target;
    bool same;
  } cases[] = {
      {a, true},
      {scratch_.root() + "/./a.csv", true},
      {scratch_.path("link.csv"), true},
      {scratch_.path("hard.csv"), true},
      {scratch_.path("b.csv"), false},
      {scratch_.path("missing.kvt"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplacingFile::would_replace(Env::Default(), c.target.c_str(), a.c_str()), c.same) << c.target;
  }
}

}  // namespace
}  // namespace vandrel::testing
