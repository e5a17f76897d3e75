// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_path.h"

namespace fs = std::filesystem;

namespace {

// Runs hostPath on a real directory tree that SetUp builds afresh for each test and TearDown
// removes. The tree mixes capitalised, upper-case and lower-case names, so a path written in
// another case is found only through the directory search. Expected values start from |root|,
// because its last characters differ from run to run.
class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "tolven-path-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root + "/Bbs/NODE1");
    fs::create_directories(root + "/logs");
    std::ofstream(root + "/Bbs/NODE1/door.sys") << "x";
  }
  void TearDown() override { fs::remove_all(root); }

  // |root| written the DOS way: backslashes.
  std::string dosRoot() const {
    std::string path = root;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  std::string root;
};

TEST_F(DosPath, FindsEachComponentIgnoringCase) {
  struct Case {
    std::string dosPath;
    std::string hostPath;
  };
  const std::string door = root + "/Bbs/NODE1/door.sys";
  const Case cases[] = {
      {dosRoot() + "\\BBS\\NODE1\\DOOR.SYS", door},
      {"C:" + dosRoot() + "\\bbs\\node1\\Door.Sys", door},
      {"c:" + root + "/BBS/Node1/DOOR.SYS", door},
      {root + "//BBS\\\\node1/DOOR.SYS", door},
      {root + "/Bbs/NODE1/door.sys", door},  // a Linux path stays as it is
      {dosRoot() + "\\LOGS\\", root + "/logs"},
      // What is not there keeps its name as written, and so does all below.
      {dosRoot() + "\\BBS\\NODE1\\ACTIVITY.LOG", root + "/Bbs/NODE1/ACTIVITY.LOG"},
      {dosRoot() + "\\NEW\\LOGS\\A.LOG", root + "/NEW/LOGS/A.LOG"},
      {"C:\\", "/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostPath(c.dosPath), c.hostPath) << c.dosPath;
  }
}

// Either name matches both requests when case is ignored, and "A.TXT" sorts first in byte order. A
// search alone would answer a.txt with A.TXT; the look for the exact name has to come first.
TEST_F(DosPath, PrefersTheExactName) {
  std::ofstream(root + "/logs/a.txt") << "lower";
  std::ofstream(root + "/logs/A.TXT") << "upper";
  EXPECT_EQ(hostPath(root + "/LOGS/a.txt"), root + "/logs/a.txt");
  EXPECT_EQ(hostPath(root + "/LOGS/A.TXT"), root + "/logs/A.TXT");
}

TEST_F(DosPath, RelativePathsStartAtTheCurrentDirectory) {
  // The current directory belongs to the whole process, so it is put back before TearDown removes
  // the tree.
  fs::path before = fs::current_path();
  fs::current_path(root + "/Bbs");
  EXPECT_EQ(hostPath("NODE1\\DOOR.SYS"), "NODE1/door.sys");
  EXPECT_EQ(hostPath("..\\LOGS"), "../logs");
  EXPECT_EQ(hostPath(".\\node1\\x.log"), "./NODE1/x.log");
  fs::current_path(before);
}

}  // namespace
