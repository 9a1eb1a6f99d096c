// Opening the files the program reads: only regular files are opened, and only up to a size
// the caller names, so that a FIFO, a device or a directory where a file belongs never blocks
// a read or feeds one for ever, and a file larger than any the reader could use is refused
// before anything is read or allocated.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

enum class FileOpenResult {
  Opened,      // `file` is open for binary reading at offset 0
  Missing,     // it cannot be opened (absent, no permission): `why` has the system's reason
  NotRegular,  // a directory, a FIFO, a device or a socket: `why` says which
  TooLarge,    // larger than the limit: `size` has its length
};

struct RegularFile {
  FILE* file = nullptr;
  FileOpenResult result = FileOpenResult::Missing;
  uint64_t size = 0;  // the file's length when it was opened
  std::string why;    // "is a directory", "is a FIFO", ...; the system's text when missing
};

// Opens `path` for binary reading when it is a regular file of at most `limit` bytes. The
// open never waits (a FIFO without a writer is seen and refused, not waited on). The caller
// closes `file` when the result is Opened; otherwise nothing is left open.
RegularFile OpenRegularFile(const char* path, uint64_t limit);
