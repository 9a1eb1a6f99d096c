// quillmere-view3d: a level viewer on Zenthar 3d, in a window of the virtual PC. It opens with
// the renderer's set-up screen, starts the renderer and the display at the chosen resolution
// and depth, loads a ".z3d" level and its textures (archive entries or plain files) and flies
// through it: Up and Down move along the view, Left and Right turn, Page Up and Page Down rise
// and sink, Esc leaves. On leaving it prints how long a frame took to draw (the median).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "engine3d/level3d.h"
#include "engine3d/render3d.h"
#include "engine3d/setup_screen.h"
#include "engine3d/transform3d.h"
#include "platform/data_files.h"
#include "platform/file_read.h"
#include "platform/machine.h"
#include "platform/sys.h"
#include "tools/browse/archive_index.h"
#include "tools/view3d/flight.h"

using namespace kelva2d;
using namespace zenthar3d;

namespace view3d {
namespace {

constexpr const char* Usage =
    "usage: quillmere-view3d [--data DIR | --archive FILE | --files] [LEVEL [TEXTURE ...]] (at most 5 textures)\n";
constexpr const char* DefaultArchive = "quilmere.dat";
// The corridor's level and its five textures, slots 0 to 4.
const char* const DefaultLevel = "marrowen.z3d";
const char* const DefaultTextures[] = {"qfloor3.rgb", "qceil.rgb", "ldoor.rgb", "rdoor.rgb", "qfloor.rgb"};

// Scancodes of the flight keys (the cursor block sends them after 0xE0, the keypad without).
constexpr uint8_t KeyEsc = 0x01, KeyUp = 0x48, KeyDownArrow = 0x50, KeyLeft = 0x4B, KeyRight = 0x4D,
                  KeyPageUp = 0x49, KeyPageDown = 0x51;

struct Options {
  bool files = false;
  std::string archive = DefaultArchive;
  std::string level = DefaultLevel;
  std::vector<std::string> textures;
};
Options Opt;
Level3d Level;
std::vector<double> DrawMilliseconds;
uint16_t ChosenWidth, ChosenHeight;
uint8_t ChosenDepth;

int Fail(std::string message) {
  if (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "quillmere-view3d: %s\n", message.c_str());
  return 1;
}

// A plain file the viewer reads: regular (a FIFO would block, a directory read as nothing) and
// no longer than `limit`; its first bytes in `head`.
bool CheckFile(const std::string& what, const std::string& path, uint64_t limit, uint64_t* size, uint8_t (&head)[8],
               std::string* error) {
  RegularFile opened = OpenRegularFile(path.c_str(), limit);
  if (opened.result == FileOpenResult::Missing) return *error = "cannot open the " + what + " " + path, false;
  if (opened.result == FileOpenResult::NotRegular)
    return *error = "cannot open the " + what + " " + path + ": it " + opened.why + ", not a file", false;
  if (opened.result == FileOpenResult::TooLarge)
    return *error = path + " is not a " + what + " (" + std::to_string(opened.size) + " bytes, more than " +
                    std::to_string(limit) + ")",
           false;
  std::memset(head, 0, sizeof head);
  if (std::fread(head, 1, sizeof head, opened.file) < sizeof head) std::memset(head, 0, sizeof head);
  std::fclose(opened.file);
  *size = opened.size;
  return true;
}

// Everything that can be wrong with the arguments, found before the display changes: a
// missing archive, entry or file, an entry of the wrong kind, a texture of the wrong size.
bool CheckSources(std::string* error) {
  if (Opt.files) {
    uint64_t size = 0;
    uint8_t head[8];
    if (!CheckFile("level", Opt.level, MaxLevelFileBytes, &size, head, error)) return false;
    for (const std::string& t : Opt.textures) {
      if (!CheckFile("texture", t, UINT64_MAX, &size, head, error)) return false;
      if (std::memcmp(head, "SPR_RGB", 8) == 0)
        return *error = t + " is a sprite picture, not a raw texture (a texture has no header)", false;
      if (size != TextureFileBytes)
        return *error = t + " is not a texture (" + std::to_string(size) + " bytes, a texture has 49152)", false;
    }
    return true;
  }
  std::vector<browse::ArchiveEntry> entries;
  if (!browse::ReadArchiveIndex(Opt.archive, &entries, error)) return false;
  auto find = [&](const std::string& name) -> const browse::ArchiveEntry* {
    for (const browse::ArchiveEntry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  };
  const browse::ArchiveEntry* level = find(Opt.level);
  if (level == nullptr) return *error = "no entry " + Opt.level + " in " + Opt.archive, false;
  if (level->kind != browse::EntryKind::Level)
    return *error = Opt.level + " is not a level (it is " + browse::KindName(level->kind) + ")", false;
  for (const std::string& t : Opt.textures) {
    const browse::ArchiveEntry* e = find(t);
    if (e == nullptr) return *error = "no entry " + t + " in " + Opt.archive, false;
    if (e->kind != browse::EntryKind::Texture)
      return *error = t + " is not a texture (it is " + browse::KindName(e->kind) + ")", false;
  }
  return true;
}

// Slots no texture was given for: a grey checker, so that every face has planes to read.
void FillMissingSlots() {
  for (uint16_t slot = uint16_t(Opt.textures.size()); slot < LevelTextureSlots; ++slot) {
    TextureSlot& s = TextureTable[slot];
    s.red = static_cast<uint8_t*>(std::malloc(16384));
    s.green = static_cast<uint8_t*>(std::malloc(16384));
    s.blue = static_cast<uint8_t*>(std::malloc(16384));
    if (!s.red || !s.green || !s.blue) {
      std::snprintf(ErrorText3d, sizeof ErrorText3d, "[Z3d error] Not enough memory to allocate texture.");
      Fail3d();
    }
    for (int i = 0; i < 16384; ++i) {
      const uint8_t v = ((i & 127) / 16 + i / 128 / 16) % 2 ? 160 : 96;
      s.red[i] = s.green[i] = s.blue[i] = v;
    }
  }
}

void LoadScene() {
  if (Opt.files) {
    const int32_t result = LoadLevel3dFile(Opt.level.c_str(), &Level, 0);
    if (result == 1) {
      std::printf("quillmere-view3d: cannot open the level %s\n", Opt.level.c_str());
      SysExit(1);
    }
    if (result == 2) {
      std::printf("quillmere-view3d: %s is not a level (no Z3D header)\n", Opt.level.c_str());
      SysExit(1);
    }
    for (size_t slot = 0; slot < Opt.textures.size(); ++slot)
      LoadTextureFile(Opt.textures[slot].c_str(), uint16_t(slot));
  } else {
    LoadLevel3d(Opt.level.c_str(), Opt.archive.c_str(), &Level, 0);
    for (size_t slot = 0; slot < Opt.textures.size(); ++slot)
      LoadTexture(Opt.textures[slot].c_str(), Opt.archive.c_str(), uint16_t(slot));
  }
  FillMissingSlots();
}

// The first record of the archive's camera path ("motion.pat": angles x, y, z, then the
// position, six floats a record), when the archive has one: a place inside the level.
bool PlaceCameraOnPath() {
  if (Opt.files) return false;
  std::vector<browse::ArchiveEntry> entries;
  std::string error;
  if (!browse::ReadArchiveIndex(Opt.archive, &entries, &error)) return false;
  for (const browse::ArchiveEntry& e : entries) {
    if (e.name != "motion.pat" || e.kind == browse::EntryKind::Damaged || e.size < 24) continue;
    FILE* f = std::fopen(Opt.archive.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t record[24];
    const bool read = std::fseek(f, long(e.offset), SEEK_SET) == 0 && std::fread(record, 1, 24, f) == 24;
    std::fclose(f);
    return read && PlaceCameraOnRecord(record);
  }
  return false;
}

// The camera starts where the archive's camera path starts (when its first record is all
// finite), or else in the middle of the level's bounding box, looking along +z.
void PlaceCamera() {
  if (!PlaceCameraOnPath()) PlaceCameraInLevel(Level);
}

void DrawFrame() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  DrawTable.ClearBuffer(0);
  RenderLevel3d(&Level);
  DrawMilliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  DrawTable.TextBuffer(StatusLine().c_str(), 4, 4, ColourWhite);
  DrawTable.Present();
  ++ZSignParity;
}

int ViewerMain() {
  SetupScreen3d(&ChosenWidth, &ChosenHeight, &ChosenDepth);
  if (ChosenDepth == 8 && (access("global.pal", R_OK) != 0 || access("global.rgb", R_OK) != 0)) {
    std::printf("quillmere-view3d: the 8-bit modes need global.pal and global.rgb in the current directory\n");
    return 1;
  }
  Init3d(ChosenWidth, ChosenHeight, ChosenDepth, 4, 1);
  LoadScene();
  InitVideo(ChosenWidth, ChosenHeight, ChosenDepth, 0, 3);
  PlaceCamera();
  while (LastScancode != KeyEsc) {
    FlightKeys keys;
    keys.left = KeyDown[KeyLeft];
    keys.right = KeyDown[KeyRight];
    keys.forward = KeyDown[KeyUp];
    keys.back = KeyDown[KeyDownArrow];
    keys.rise = KeyDown[KeyPageUp];
    keys.sink = KeyDown[KeyPageDown];
    Fly(keys);
    DrawFrame();
  }
  CloseVideo();
  FreeLevel3d(&Level);
  for (uint16_t slot = 0; slot < LevelTextureSlots; ++slot) FreeTexture(slot);
  Close3d();
  if (!DrawMilliseconds.empty()) {
    std::vector<double> sorted = DrawMilliseconds;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    std::printf("quillmere-view3d: %ux%ux%u, %zu frames, median %.2f ms to draw a frame\n", ChosenWidth,
                ChosenHeight, ChosenDepth, sorted.size(), sorted[sorted.size() / 2]);
  }
  return 0;
}

}  // namespace
}  // namespace view3d

int main(int argc, char** argv) {
  using namespace view3d;
  MachineClaimStandardStreams();
  std::vector<std::string> names;
  bool archiveGiven = false;
  const char* data = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s", Usage);
      return 0;
    } else if (a == "--archive") {
      if (i + 1 >= argc) return Fail(std::string("--archive needs a file\n") + Usage);
      Opt.archive = argv[++i];
      archiveGiven = true;
    } else if (a == "--data") {
      if (i + 1 >= argc) return Fail(std::string("--data needs a folder\n") + Usage);
      data = argv[++i];
    } else if (a == "--files") {
      Opt.files = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a + "\n" + Usage);
    } else {
      names.push_back(a);
    }
  }
  if (archiveGiven + Opt.files + (data != nullptr) > 1)
    return Fail(std::string("--data, --archive and --files go alone\n") + Usage);
  if (Opt.files && names.empty()) return Fail(std::string("--files needs a level file\n") + Usage);
  if (names.size() > 1 + LevelTextureSlots) return Fail(std::string("at most 5 textures\n") + Usage);
  if (!names.empty()) {
    Opt.level = names[0];
    Opt.textures.assign(names.begin() + 1, names.end());
  } else {
    Opt.textures.assign(std::begin(DefaultTextures), std::end(DefaultTextures));
  }
  // The show's archive is looked for as every program looks for its data; a named archive or
  // plain files are read where the command line says.
  if (!archiveGiven && !Opt.files && !EnterData("quillmere-view3d", data, {DefaultArchive}))
    return 1;
  std::string error;
  if (!CheckSources(&error)) return Fail(error);
  return MachineRun(ViewerMain);
}
