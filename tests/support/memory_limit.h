// Tests that cap a child's address space (RLIMIT_AS) to make its allocations fail. qemu-user
// accepts the limit from the program it runs and does not apply it (it would bind the
// emulator's own memory), so there the child would take memory until the machine has none:
// such tests skip with this reason where the limit does not hold.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// True when an address-space limit set by this program refuses a larger mapping, tried in a
// child so that this process keeps its own limit (and straight through mmap, which the
// sanitizers' allocators leave alone).
inline bool AddressSpaceLimitHolds() {
  static const bool holds = [] {
    pid_t child = fork();
    if (child < 0) return true;  // let the test itself report what goes wrong
    if (child == 0) {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
      void* block = mmap(nullptr, size_t(2) << 30, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      _exit(block == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return holds;
}

#define QM_SKIP_UNLESS_ADDRESS_SPACE_LIMIT_HOLDS()                                             \
  do {                                                                                         \
    if (!AddressSpaceLimitHolds())                                                             \
      GTEST_SKIP() << "an address-space limit (RLIMIT_AS) does not hold here (qemu-user takes " \
                      "it from the program and does not apply it)";                            \
  } while (0)
