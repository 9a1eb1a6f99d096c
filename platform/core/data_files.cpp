/*
 * Finds the folder that holds a program's data files and makes it the current directory. EnterData
 * drives the search: the possible sources are gathered, turned into an ordered list of absolute
 * folders without repeats, and tested one by one until a folder has every needed file. If none
 * does, the reasons collected on the way become the error message. The directory the process
 * started in is recorded before the change, so that relative paths can still be resolved against
 * it afterwards.
 */
#include "platform/data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Where an installation keeps the data, from the folder of its programs; set by the build to
// match its install rules.
#ifndef QM_INSTALL_BINDIR
#define QM_INSTALL_BINDIR "bin"
#endif
#ifndef QM_DATA_FROM_BINDIR
#define QM_DATA_FROM_BINDIR "../share/quillmere"
#endif

namespace fs = std::filesystem;

namespace {

std::string CurrentDirectory() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  return error ? std::string() : here.string();
}

// Absolute and without "." or ".." steps; relative folders are taken from `base`.
std::string Normal(const std::string& dir, const std::string& base) {
  fs::path p(dir);
  if (p.is_relative()) p = fs::path(base) / p;
  // Purely textual, so symbolic links are not followed. With base "/home/u", "." becomes
  // "/home/u/" here and "/home/u" after the loop; without that trimming, equal folders would not
  // compare equal in DataPlaces.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Why `dir` does not hold `needed`; empty when it does.
std::string WhyNot(const std::string& dir, const std::vector<std::string>& needed) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno == ENOENT ? "no such folder" : std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  std::string missing;
  for (const std::string& name : needed) {
    const std::string path = dir + "/" + name;
    // stat follows links, so a link to a readable regular file counts, while a folder of the same
    // name is reported as missing.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0)
      continue;
    missing += (missing.empty() ? "no " : ", no ") + name;
  }
  return missing;
}

std::string FileList(const std::vector<std::string>& names) {
  std::string list;
  // Three names give "a, b and c"; testing i == 0 first keeps a single name free of " and ".
  for (size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

}  // namespace

const std::string& StartDir() {
  static const std::string dir = CurrentDirectory();
  return dir;
}

namespace {
// Recorded while the process starts, before any program code can change the directory.
[[maybe_unused]] const std::string& StartDirAtLoad = StartDir();
}  // namespace

// Needed for relative paths used after EnterData, which would otherwise be looked up in the data
// folder.
std::string FromStartDir(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return StartDir() + "/" + path;
}

DataSources CurrentDataSources(const char* given) {
  DataSources sources;
  if (given) sources.given = given;
  if (const char* env = std::getenv("QUILLMERE_DATA")) sources.environment = env;
  sources.current = CurrentDirectory();
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) sources.executable = exe.string();
  return sources;
}

// The order of the add calls is the order of preference. A folder reached twice keeps its first
// source label, and empty sources are skipped.
std::vector<DataPlace> DataPlaces(const DataSources& sources) {
  std::vector<DataPlace> places;
  auto add = [&](const std::string& dir, const char* source) {
    if (dir.empty()) return;
    const std::string normal = Normal(dir, sources.current.empty() ? "/" : sources.current);
    for (const DataPlace& p : places)
      if (p.dir == normal) return;
    places.push_back({normal, source});
  };
  add(sources.given, "--data");
  add(sources.environment, "QUILLMERE_DATA");
  add(sources.current, "the current directory");
  if (!sources.executable.empty()) {
    const fs::path programs = fs::path(sources.executable).parent_path();
    // With the default settings, a program in /usr/bin looks in /usr/share/quillmere; one in
    // /work/out looks in /work/out/data.
    if (programs.filename() == QM_INSTALL_BINDIR)
      add((programs / QM_DATA_FROM_BINDIR).string(), "the installation");
    else
      add((programs / "data").string(), "beside the program");
  }
  return places;
}

// `error` must not be null, and is written only when no place has all the files.
std::string FindDataIn(const std::vector<DataPlace>& places, const std::vector<std::string>& needed,
                       std::string* error) {
  std::string tried;
  for (const DataPlace& place : places) {
    const std::string why = WhyNot(place.dir, needed);
    if (why.empty()) return place.dir;
    tried += "  " + place.dir + " (" + place.source + "): " + why + "\n";
  }
  *error = "cannot find " + FileList(needed) + "; looked in:\n" + tried +
           "Name the folder that holds them with --data DIR, or set QUILLMERE_DATA=DIR.";
  return std::string();
}

std::string FindData(const char* given, const std::vector<std::string>& needed, std::string* error) {
  return FindDataIn(DataPlaces(CurrentDataSources(given)), needed, error);
}

bool EnterData(const char* program, const char* given, const std::vector<std::string>& needed) {
  // The first call fixes the value for good, so it has to come before chdir.
  StartDir();
  std::string error;
  const std::string dir = FindData(given, needed, &error);
  if (dir.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
  }
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", program, dir.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}
