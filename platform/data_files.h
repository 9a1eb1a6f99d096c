// Where a program's data lie. The engines open their files by name in the current directory,
// as on DOS; a program finds the folder that holds them before it starts and enters it, and
// keeps the folder it was started from for what the user named on the command line and for
// the files it writes for the user.
//
// The places, in order: the program's --data option, $QUILLMERE_DATA, the current directory,
// and the data folder of the build or installation the executable belongs to (PROGDIR/data
// beside a program in a build tree, PREFIX/share/quillmere for an installed PREFIX/bin/...).
// A place counts only when it holds every file the program needs; the others are passed over.
#pragma once
#include <string>
#include <vector>

// One place looked at: the folder and where the search got it from, as messages name it.
struct DataPlace {
  std::string dir;     // absolute, normalised
  std::string source;  // "--data", "QUILLMERE_DATA", "the current directory", ...
};

// What the places are made from: each empty when the program has none.
struct DataSources {
  std::string given;       // the --data option
  std::string environment; // $QUILLMERE_DATA
  std::string current;     // the current directory
  std::string executable;  // the running program's own path
};

// This process's sources: `given` (null or "" when there is no --data), the environment, the
// current directory and /proc/self/exe.
DataSources CurrentDataSources(const char* given);
// The places to try, in order; relative folders are taken from `current`, a folder that comes
// twice is tried once.
std::vector<DataPlace> DataPlaces(const DataSources& sources);
// The first place that holds every file of `needed` (plain files, readable), as an absolute
// path. Empty when none does: `error` then says which files were looked for, lists each place
// with why it did not count, and says how to point at the data.
std::string FindDataIn(const std::vector<DataPlace>& places, const std::vector<std::string>& needed,
                       std::string* error);

// The whole search for the running program: FindDataIn(DataPlaces(CurrentDataSources(given))).
std::string FindData(const char* given, const std::vector<std::string>& needed, std::string* error);

// FindData and then enters the folder found. On failure prints "PROGRAM: " and the message on
// standard error and returns false (the caller exits with status 1).
bool EnterData(const char* program, const char* given, const std::vector<std::string>& needed);

// The folder the program was started from, absolute, recorded before main runs: it stays what
// it was when the program has entered its data folder.
const std::string& StartDir();
// A path as the user meant it on the command line: an absolute one as it is, a relative one
// taken from StartDir(). Empty stays empty.
std::string FromStartDir(const std::string& path);
