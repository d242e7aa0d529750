/*
 * Checks that KIVFileReplacement changes its target only through a successful commit. The tests
 * work in a fresh temporary folder, write through the object's stream, and then look at the
 * target's text and often at the folder's listing, where a leftover temporary would show up as an
 * extra name. Open has to come before Stream and Commit, and inner blocks end the object's life
 * before the checks that depend on it.
 */
#include "platform/sys/replace_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array rather than
    // a pointer to a literal.
    char pattern[] = "/tmp/replace_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the entries go first; for a link, unlink removes the
    // link itself.
    for (const std::string& name : Entries()) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller goes on.
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string dir_;
};

TEST_F(ReplaceFileTest, CommitReplacesTheTargetAndKeepsItsPermissions) {
  const std::string target = dir_ + "/out.stp";
  Put(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  {
    KIVFileReplacement file(target);
    ASSERT_TRUE(file.Open()) << file.Error();
    file.Stream() << "new text";
    EXPECT_EQ(Slurp(target), "old");  // nothing visible before the commit
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(file.TemporaryPath(), "");
  }
  EXPECT_EQ(Slurp(target), "new text");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.stp"});
}

TEST_F(ReplaceFileTest, WithoutCommitTheTargetStaysAndNoTemporaryIsLeft) {
  const std::string target = dir_ + "/out.stp";
  Put(target, "old");
  {
    KIVFileReplacement file(target);
    ASSERT_TRUE(file.Open());
    file.Stream() << "half a file";
    EXPECT_NE(file.TemporaryPath(), "");
  }
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.stp"});
}

// A write that runs out of room (here a file-size limit, in a child process
// so the limit stays there) fails at the commit and leaves the target whole.
TEST_F(ReplaceFileTest, AFailedWriteLeavesTheTargetWhole) {
  const std::string target = dir_ + "/out.stp";
  Put(target, "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
    // Commit can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    KIVFileReplacement file(target);
    if (!file.Open()) _exit(2);
    const std::string block(64 * 1024, 'x');
    // 64 blocks of 64 KiB make 4 MiB, far over the 4096-byte limit.
    for (int i = 0; i < 64; ++i) file.Stream() << block;
    // Exit code 0 is the expected write failure, 1 a commit that succeeded, 2 a failed open and 3
    // some other error. _exit runs no destructors, so the parent's check of the listing holds only
    // if the temporary is gone by the time Commit returns.
    _exit(file.Commit() ? 1 : (file.Error().find("write failed") != std::string::npos ? 0 : 3));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.stp"});
}

TEST_F(ReplaceFileTest, ALinkIsKeptAndItsFileReplaced) {
  const std::string real = dir_ + "/real.stp";
  const std::string link = dir_ + "/link.stp";
  Put(real, "old");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  KIVFileReplacement file(link);
  ASSERT_TRUE(file.Open());
  file.Stream() << "new";
  ASSERT_TRUE(file.Commit()) << file.Error();
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(real), "new");
}

TEST_F(ReplaceFileTest, FailuresSayWhyAndCreateNothing) {
  KIVFileReplacement missingFolder(dir_ + "/no/such/folder/out.stp");
  EXPECT_FALSE(missingFolder.Open());
  EXPECT_NE(missingFolder.Error().find("cannot create"), std::string::npos) << missingFolder.Error();

  KIVFileReplacement folder(dir_);
  EXPECT_FALSE(folder.Open());
  EXPECT_NE(folder.Error().find("not a regular file"), std::string::npos) << folder.Error();

  KIVFileReplacement unopened(dir_ + "/out.stp");
  EXPECT_FALSE(unopened.Commit());
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
