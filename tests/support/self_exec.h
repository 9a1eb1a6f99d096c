// Death tests in the "threadsafe" style run their statement in a fresh copy of the test
// program, started by execv of its own path. A program built for another processor and run
// here through qemu-user cannot do that unless the kernel hands such programs to the emulator
// (binfmt_misc): the exec fails with ENOEXEC. Those tests skip with this reason there, and
// run everywhere the program can start itself again (natively, or with binfmt_misc).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// True when this program can be started again by exec of its own path. The child runs the
// test program listing no tests, which touches nothing.
inline bool CanExecThisProgram() {
  static const bool can = [] {
    pid_t child = fork();
    if (child < 0) return true;  // let the death test itself report the failure
    if (child == 0) {
      char name[] = "/proc/self/exe";
      char list[] = "--gtest_list_tests";
      char none[] = "--gtest_filter=-*";
      char* argv[] = {name, list, none, nullptr};
      execv(name, argv);
      _exit(errno == ENOEXEC ? 126 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 126);
  }();
  return can;
}

// For a test whose death test needs a fresh process ("threadsafe"): skips it, saying why,
// where the program cannot start itself again.
#define QM_SKIP_UNLESS_SELF_EXEC()                                                         \
  do {                                                                                     \
    if (!CanExecThisProgram())                                                             \
      GTEST_SKIP() << "this program cannot exec itself here (a foreign processor's build " \
                      "under qemu-user without binfmt_misc), which a fresh-process death " \
                      "test needs";                                                        \
  } while (0)
