/* A slow disk for the window test: the first ten opens of the archive (through fopen or, as the
   engine's readers open it, open) take a fifth of a second each, as on the hard disks of the show's time, so that the loading screen stays up about two
   seconds to be photographed, however many pictures the scenes load. QM_SLOWDISK_MS sets
   another time per open. Loaded with LD_PRELOAD into the show only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void WaitIfArchive(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  static int opens = 0;
  if (strcmp(name, "quilmere.dat") == 0 && opens++ < 10) {
    const char* set = getenv("QM_SLOWDISK_MS");
    long ms = set ? atol(set) : 200;
    struct timespec t = {ms / 1000, ms % 1000 * 1000 * 1000};
    nanosleep(&t, NULL);
  }
}

FILE* fopen(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fopen");  /* as POSIX shows for dlsym */
  WaitIfArchive(path);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "fopen64");  /* as POSIX shows for dlsym */
  WaitIfArchive(path);
  return real(path, mode);
}

/* The mode argument is there only when a file may be created. */
#define OPEN_WRAPPER(name)                                                        \
  int name(const char* path, int flags, ...) {                                   \
    static int (*real)(const char*, int, ...);                                    \
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, #name);                          \
    mode_t mode = 0;                                                              \
    if (flags & (O_CREAT | O_TMPFILE)) {                                          \
      va_list args;                                                               \
      va_start(args, flags);                                                      \
      mode = va_arg(args, mode_t);                                                \
      va_end(args);                                                               \
    }                                                                             \
    WaitIfArchive(path);                                                          \
    return real(path, flags, mode);                                               \
  }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
