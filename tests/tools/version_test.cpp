// The version every program prints is the one the project() line of the build names.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "quillmere_version.h"

namespace {

TEST(Version, HeaderCarriesTheProjectLinesVersion) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch match;
  const std::string s = text.str();
  ASSERT_TRUE(std::regex_search(s, match, std::regex(R"(project\(Quillmere VERSION ([0-9]+)\.([0-9]+)\.([0-9]+))")));
  EXPECT_EQ(QM_VERSION, match[1].str() + "." + match[2].str() + "." + match[3].str());
  EXPECT_EQ(QM_VERSION_MAJOR, std::stoi(match[1].str()));
  EXPECT_EQ(QM_VERSION_MINOR, std::stoi(match[2].str()));
  EXPECT_EQ(QM_VERSION_PATCH, std::stoi(match[3].str()));
}

}  // namespace
