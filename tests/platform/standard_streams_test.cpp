// Descriptors 0, 1 and 2 closed at start-up are put on /dev/null, so that the next file opened
// cannot take one of them and receive the program's text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/machine.h"
#include "tests/support/self_exec.h"

namespace {

bool IsDevNull(int fd) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev &&
         S_ISCHR(a.st_mode);
}

TEST(StandardStreams, ClosedOnesGoToDevNullBeforeAnyFileIsOpened) {
  QM_SKIP_UNLESS_SELF_EXEC();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::vector<int>> closedSets = {{1}, {0, 1, 2}, {2}, {0}};
  for (const std::vector<int>& closed : closedSets) {
    SCOPED_TRACE(closed.size());
    EXPECT_EXIT(
        {
          for (int fd : closed) close(fd);
          MachineClaimStandardStreams();
          for (int fd : closed)
            if (!IsDevNull(fd)) std::_Exit(10 + fd);
          int file = open("/dev/zero", O_RDONLY);
          if (file <= 2) std::_Exit(20);
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(StandardStreams, OpenOnesAreLeftAlone) {
  QM_SKIP_UNLESS_SELF_EXEC();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int pipes[2];
        if (pipe(pipes) != 0) std::_Exit(2);
        dup2(pipes[1], 1);
        MachineClaimStandardStreams();
        if (write(1, "x", 1) != 1) std::_Exit(3);
        char c = 0;
        if (read(pipes[0], &c, 1) != 1 || c != 'x') std::_Exit(4);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
