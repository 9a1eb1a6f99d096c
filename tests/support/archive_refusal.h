// The scenes that read the archive themselves refuse one that is a FIFO or a directory at
// once, saying which; a FIFO used to block the load for ever.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/engine2d/engine2d_test.h"

// Runs `load` in a folder whose "quilmere.dat" is a FIFO, then a directory, and expects the
// scene's one-line refusal.
template <typename Load>
void ExpectArchiveThatIsNotAFileRefused(Load load) {
  for (const char* kind : {"FIFO", "directory"}) {
    SCOPED_TRACE(kind);
    ScratchDirectory dir;
    const std::string archive = dir.File("quilmere.dat");
    if (std::string(kind) == "FIFO")
      ASSERT_EQ(mkfifo(archive.c_str(), 0600), 0);
    else
      ASSERT_TRUE(std::filesystem::create_directory(archive));
    const std::string path = dir.File("");
    EXPECT_FATAL(
        {
          alarm(60);  // a load that waits on the FIFO ends here, not the test run
          ASSERT_EQ(chdir(path.c_str()), 0);
          load();
        },
        std::string("^Resource file quilmere\\.dat is a ") + kind + ", not a file\\.\n$");
  }
}
