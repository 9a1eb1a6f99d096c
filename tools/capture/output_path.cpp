#include "tools/capture/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

OutputPath ChooseOutputPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // A link to a file not made yet: the file is made where the link points.
    char target[PATH_MAX];
    const ssize_t length = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                               ? readlink(path.c_str(), target, sizeof target - 1)
                               : -1;
    if (length <= 0) return {path, path + ".part"};
    std::string named(target, size_t(length));
    if (named[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) named = path.substr(0, slash + 1) + named;
    }
    return {named, named + ".part"};
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {path, path};
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return {target, target + ".part"};
}
