// The show in a window. Its options and config file choose how the window looks and starts
// (platform/settings.h); it finds its data wherever it is started (platform/data_files.h) and
// plays from that folder, as it did from the current directory on DOS.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/data_files.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "quillmere_version.h"
#include "show/main_sequence.h"

int main(int argc, char** argv) {
  MachineClaimStandardStreams();
  ShowSettings settings;
  std::vector<std::string> problems;
  const std::string config = ShowConfigPath();
  LoadShowConfig(config, settings, problems);
  std::string error;
  switch (ParseShowOptions(argc, argv, settings, error)) {
    case OptionsResult::Help:
      std::fputs(ShowUsage(), stdout);
      return 0;
    case OptionsResult::Version:
      std::printf("quillmere %s\n", QM_VERSION);
      return 0;
    case OptionsResult::Refused:
      std::fprintf(stderr, "quillmere: %s\nTry 'quillmere --help' for the options.\n", error.c_str());
      return 2;
    case OptionsResult::Run:
      break;
  }
  // A bad line of the config file is told, and the show goes on with that key's default.
  for (const std::string& problem : problems) std::fprintf(stderr, "quillmere: %s\n", problem.c_str());
  // Folders named on the command line or in the config file are the viewer's, from where the
  // show was started.
  settings.screenshots = FromStartDir(settings.screenshots);
  if (!EnterData("quillmere", settings.data.empty() ? nullptr : settings.data.c_str(),
                 {"quilmere.dat", "floating.xm"}))
    return 1;
  MachineConfigure(settings, true);
  return MachineRun(quillmere::QuillmereMain);
}
