// Where a file output is written. A regular file (or a new one) is written under its name +
// ".part" beside it and renamed when complete; through a symbolic link, beside the file the link
// names, which keeps the link. A device or a named pipe (/dev/null, /dev/stdout, a FIFO) is
// written to as it is: renaming onto it would replace the device's node with a file.
#pragma once
#include <string>

struct OutputPath {
  std::string final;  // the name the complete file takes
  std::string temp;   // where it is written; equal to `final` when written in place
  bool InPlace() const { return temp == final; }
};

OutputPath ChooseOutputPath(const std::string& path);
