// The show in a window. It finds its data wherever it is started (platform/data_files.h) and
// plays from that folder, as it did from the current directory on DOS.
#include "platform/data_files.h"
#include "platform/machine.h"
#include "show/main_sequence.h"

int main() {
  MachineClaimStandardStreams();
  if (!EnterData("quillmere", nullptr, {"quilmere.dat", "floating.xm"})) return 1;
  return MachineRun(quillmere::QuillmereMain);
}
