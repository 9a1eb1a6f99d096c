// Where the programs find their data: the order of the places, the places passed over, the
// folder of a build tree and of an installation, and what the failure says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/data_files.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> ShowFiles = {"quilmere.dat", "floating.xm"};

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("data-files-test-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    for (const char* dir : {"given", "env", "cwd", "build/data", "prefix/share/quillmere"})
      Fill(dir, ShowFiles);
    Fill("half", {"quilmere.dat"});
    Fill("empty", {});
    Fill("dirs", {"floating.xm"});
    fs::create_directories(Path("dirs/quilmere.dat"));  // a folder of the right name is no file
    Fill("bare", {});
    std::ofstream(Path("file")) << "x";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return name.empty() ? "" : root_ + "/" + name; }
  void Fill(const std::string& dir, const std::vector<std::string>& files) const {
    fs::create_directories(Path(dir));
    for (const std::string& f : files) std::ofstream(Path(dir) + "/" + f) << "data";
  }

  std::string root_;
};

TEST_F(DataFilesTest, TheFirstPlaceHoldingEveryFileIsChosen) {
  struct Case {
    const char* what;
    std::string given, environment, current, executable;
    std::string found;  // relative to the test's folder
  };
  const Case cases[] = {
      {"--data first", "given", "env", "cwd", "build/quillmere", "given"},
      {"--data without the module is passed over", "half", "env", "cwd", "build/quillmere", "env"},
      {"no --data: the variable", "", "env", "cwd", "build/quillmere", "env"},
      {"nothing named: the current directory", "", "", "cwd", "build/quillmere", "cwd"},
      {"an empty folder and a file are passed over", "empty", "file", "empty", "build/quillmere",
       "build/data"},
      {"a missing folder is passed over", "missing", "", "bare", "build/quillmere", "build/data"},
      {"a folder named like a data file is no file", "dirs", "", "bare", "build/quillmere",
       "build/data"},
      {"an installed program", "", "", "bare", "prefix/bin/quillmere", "prefix/share/quillmere"},
      {"a relative --data is taken from the current directory", "../given", "", "bare",
       "build/quillmere", "given"},
  };
  for (const Case& c : cases) {
    DataSources sources;
    sources.given = c.given.empty() || c.given[0] == '.' ? c.given : Path(c.given);
    sources.environment = Path(c.environment);
    sources.current = Path(c.current);
    sources.executable = Path(c.executable);
    std::string error;
    EXPECT_EQ(FindDataIn(DataPlaces(sources), ShowFiles, &error), Path(c.found)) << c.what << ": " << error;
  }
}

TEST_F(DataFilesTest, FailureListsEveryPlaceAndHowToNameTheData) {
  DataSources sources{Path("half"), Path("file"), Path("empty"), Path("bare/quillmere-capture")};
  std::string error;
  EXPECT_EQ(FindDataIn(DataPlaces(sources), ShowFiles, &error), "");
  EXPECT_EQ(error, "cannot find quilmere.dat and floating.xm; looked in:\n"
                   "  " + Path("half") + " (--data): no floating.xm\n"
                   "  " + Path("file") + " (QUILLMERE_DATA): not a folder\n"
                   "  " + Path("empty") + " (the current directory): no quilmere.dat, no floating.xm\n"
                   "  " + Path("bare/data") + " (beside the program): no such folder\n"
                   "Name the folder that holds them with --data DIR, or set QUILLMERE_DATA=DIR.");
  // An installed program names its installation's folder.
  sources.executable = Path("prefix/bin/quillmere");
  std::vector<DataPlace> places = DataPlaces(sources);
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[3].dir, Path("prefix/share/quillmere"));
  EXPECT_EQ(places[3].source, "the installation");
}

TEST_F(DataFilesTest, PlacesComeInOrderAndOnce) {
  // The same folder by two names and twice over is looked at once, under its first source;
  // unnamed sources are left out.
  DataSources sources{Path("cwd/"), "", Path("empty/../cwd"), Path("build/./quillmere")};
  std::vector<DataPlace> places = DataPlaces(sources);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].dir, Path("cwd"));
  EXPECT_EQ(places[0].source, "--data");
  EXPECT_EQ(places[1].dir, Path("build/data"));
  EXPECT_EQ(places[1].source, "beside the program");
}

TEST_F(DataFilesTest, OnlyTheFilesAProgramNeedsCount) {
  DataSources sources{Path("half"), "", Path("bare"), Path("bare/quillmere-view3d")};
  std::string error;
  EXPECT_EQ(FindDataIn(DataPlaces(sources), {"quilmere.dat"}, &error), Path("half")) << error;
  EXPECT_EQ(FindDataIn(DataPlaces(sources), {"floating.xm"}, &error), "");
  EXPECT_EQ(error.rfind("cannot find floating.xm; looked in:\n", 0), 0u) << error;
}

TEST_F(DataFilesTest, TheRunningProgramsSourcesAreItsOwn) {
  ASSERT_EQ(setenv("QUILLMERE_DATA", Path("env").c_str(), 1), 0);
  DataSources sources = CurrentDataSources("somewhere");
  unsetenv("QUILLMERE_DATA");
  EXPECT_EQ(sources.given, "somewhere");
  EXPECT_EQ(sources.environment, Path("env"));
  EXPECT_EQ(sources.current, fs::current_path().string());
  // This test program lies in the build tree's tests/ folder.
  EXPECT_EQ(fs::path(sources.executable).parent_path(), fs::canonical(QM_BINARY_DIR "/tests"));
  EXPECT_EQ(CurrentDataSources(nullptr).given, "");
  EXPECT_EQ(CurrentDataSources(nullptr).environment, "");
}

TEST_F(DataFilesTest, EnteringTheDataKeepsTheStartFolder) {
  const std::string start = fs::current_path().string();
  EXPECT_EQ(StartDir(), start);
  EXPECT_TRUE(EnterData("test", Path("given").c_str(), ShowFiles));
  EXPECT_EQ(fs::current_path().string(), Path("given"));
  EXPECT_EQ(StartDir(), start);
  EXPECT_EQ(FromStartDir("out/shot.png"), start + "/out/shot.png");
  EXPECT_EQ(FromStartDir("/tmp/x.wav"), "/tmp/x.wav");
  EXPECT_EQ(FromStartDir(""), "");

  // A failure says so on standard error in the program's name and stays where it was.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(EnterData("quillmere-test", Path("empty").c_str(), {"nothing.dat"}));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind("quillmere-test: cannot find nothing.dat; looked in:\n  " + Path("empty") +
                              " (--data): no nothing.dat\n", 0), 0u) << message;
  EXPECT_EQ(fs::current_path().string(), Path("given"));
  ASSERT_EQ(chdir(start.c_str()), 0);
}

}  // namespace
