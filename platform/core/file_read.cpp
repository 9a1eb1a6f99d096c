// Regular files only, opened without waiting and checked for size before anything is read.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

}  // namespace

RegularFile OpenRegularFile(const char* path, uint64_t limit) {
  RegularFile opened;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and some
  // devices wait for a carrier. It is taken off again before a regular file is read.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    opened.why = std::strerror(errno);
    return opened;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    opened.why = std::strerror(errno);
    close(fd);
    return opened;
  }
  if (!S_ISREG(st.st_mode)) {
    opened.result = FileOpenResult::NotRegular;
    opened.why = KindOf(st.st_mode);
    close(fd);
    return opened;
  }
  opened.size = uint64_t(st.st_size);
  if (opened.size > limit) {
    opened.result = FileOpenResult::TooLarge;
    opened.why = "is " + std::to_string(opened.size) + " bytes, more than " +
                 std::to_string(limit);
    close(fd);
    return opened;
  }
  const int flags = fcntl(fd, F_GETFL);
  FILE* file = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
  if (file == nullptr) {
    opened.why = std::strerror(errno);
    close(fd);
    return opened;
  }
  opened.file = file;
  opened.result = FileOpenResult::Opened;
  return opened;
}
