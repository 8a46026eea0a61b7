// Replacing a file: through links, keeping permissions, refusing what may
// not be written, writing in place when nothing else is possible, short
// names beside long ones. Every case runs in a child process as an
// unprivileged user, since permissions do not bind the superuser.
#include "common/replacing_file.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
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
        ReplacingFile out;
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
    ReplacingFile out;
    ASSERT_TRUE(out.open((dir + "/out.kvt").c_str(), ReplacingFile::Mode::kBinary));
    ASSERT_TRUE(out.write("new bytes", 9));
    EXPECT_EQ(entries(dir).size(), 2u);
    EXPECT_EQ(read_file_bytes(dir + "/out.kvt"), "old");
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.kvt"});
  EXPECT_EQ(read_file_bytes(dir + "/out.kvt"), "old");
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
    EXPECT_EQ(ReplacingFile::would_replace(c.target.c_str(), a.c_str()), c.same) << c.target;
  }
}

}  // namespace
}  // namespace vandrel::testing
