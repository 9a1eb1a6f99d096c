// quillmere-browse: an archive browser on Kelva2d's window toolkit, in a window of the virtual
// PC at 640 x 480. A file list picks an archive, a second list shows its entries with kind and
// size (filtered by the input field), the chosen picture is shown in 16 bits or through the
// 8-bit palette ("global.pal" and "global.rgb"), and buttons step through the pictures.
//
// From the command line it lists an archive (--list) or writes a picture entry as a PNG
// (--extract NAME --png FILE) without opening a window.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/gui/gui.h"
#include "engine2d/keyboard.h"
#include "engine2d/mouse.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "platform/core/png_file.h"
#include "platform/data_files.h"
#include "platform/dir.h"
#include "platform/machine.h"
#include "platform/sys.h"
#include "tools/browse/archive_index.h"
#include "tools/browse/entry_list.h"

using namespace kelva2d;

namespace browse {
namespace {

constexpr const char* Usage =
    "usage: quillmere-browse [--data DIR] [ARCHIVE] | --list [ARCHIVE] | --extract NAME --png FILE [ARCHIVE]\n";
constexpr const char* DefaultArchive = "quilmere.dat";
constexpr uint16_t Width = 640, Height = 480;
// Files the window needs from its data folder (where quillmere-assets wrote them); it starts
// in that folder.
constexpr const char* NeededFiles[] = {"arrow.cur", "global.pal", "global.rgb"};

// The picture area inside the picture window.
constexpr int AreaX = 216, AreaY = 228, AreaW = 320, AreaH = 200;

struct Browser {
  std::string archive;               // host path of the open archive, empty when none
  std::string message;               // the status line
  std::vector<ArchiveEntry> entries;
  std::vector<int> shown;            // indices into entries that pass the filter
  std::string filter;
  int picture = -1;                  // entries index of the picture shown
  Sprite sprite{0, 0, nullptr};
  uint8_t depth16 = 0, depth8 = 0;   // the radio buttons' state bytes
  uint8_t bits = 16;                 // the display's depth
  std::string home;                  // DOS path of the directory with the needed files
  Tfilesys* entryList = nullptr;
  bool dirty = true;
  bool quit = false;
};
Browser B;

void WaitForButtonRelease() {
  while (MouseButtons != 0) SysIdle();
}

bool IsPicture(int index) {
  const EntryKind kind = B.entries[size_t(index)].kind;
  return kind == EntryKind::Sprite || kind == EntryKind::Texture;
}

// The entry list shows the entries whose name holds the filter text.
void FillEntryList() {
  B.shown.clear();
  for (size_t i = 0; i < B.entries.size(); ++i)
    if (PassesFilter(B.entries[i].name, B.filter)) B.shown.push_back(int(i));
  Tfilesys* list = B.entryList;
  list->count = 0;
  list->top = 0;
  list->selected = 0;
  for (int index : B.shown) {
    if (list->count >= FileListCapacity - 1) break;
    std::snprintf(list->entries[list->count], sizeof list->entries[0], "%s",
                  ListingLine(B.entries[size_t(index)]).c_str());
    list->kinds[list->count] = EntryFile;  // never a directory: a second click only chooses
    ++list->count;
  }
}

void ShowPicture(int index) {
  FreeSprite(&B.sprite);
  B.picture = -1;
  if (index < 0) return;
  const ArchiveEntry& e = B.entries[size_t(index)];
  Picture picture;
  std::string error;
  if (!ReadPicture(B.archive, e.name, &picture, &error)) {
    B.message = error;
    return;
  }
  // Through the colour cube of the display's format: in 8 bits the nearest palette colours.
  CreateSprite(uint16_t(picture.width), uint16_t(picture.height), &B.sprite);
  for (int i = 0; i < picture.width * picture.height; ++i)
    B.sprite.pixels[i] = LookupPixel(picture.rgb[size_t(3 * i)], picture.rgb[size_t(3 * i + 1)],
                                     picture.rgb[size_t(3 * i + 2)]);
  B.picture = index;
  B.message = e.name + "  " + std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

bool OpenArchive(const std::string& path) {
  std::vector<ArchiveEntry> entries;
  std::string error;
  if (!ReadArchiveIndex(path, &entries, &error)) {
    B.message = error;
    return false;
  }
  B.archive = std::filesystem::absolute(path).string();
  B.entries = entries;
  FillEntryList();
  int first = -1;
  for (int index : B.shown)
    if (IsPicture(index)) {
      first = index;
      break;
    }
  ShowPicture(first);
  if (first < 0) B.message = std::filesystem::path(path).filename().string() + ": no pictures";
  return true;
}

// Steps through the pictures of the entry list, wrapping at its ends.
void Step(int direction) {
  if (B.shown.empty()) return;
  int at = 0;
  for (size_t i = 0; i < B.shown.size(); ++i)
    if (B.shown[i] == B.picture) at = int(i);
  for (size_t tries = 0; tries < B.shown.size(); ++tries) {
    at = (at + direction + int(B.shown.size())) % int(B.shown.size());
    if (IsPicture(B.shown[size_t(at)])) {
      ShowPicture(B.shown[size_t(at)]);
      SelectRow(B.entryList, at);
      return;
    }
  }
}

void OnArchiveChosen() {
  OpenArchive(GuiSelectedFile);
  B.dirty = true;
}

void OnEntryChosen() {
  const int row = B.entryList->selected;
  if (row >= 0 && row < int(B.shown.size())) {
    if (IsPicture(B.shown[size_t(row)])) ShowPicture(B.shown[size_t(row)]);
    else B.message = B.entries[size_t(B.shown[size_t(row)])].name + " is not a picture";
  }
  B.dirty = true;
}

void OnFilter() {
  LastScancode = 0;  // the Esc or Enter that ended the edit is spent: Esc must not also quit
  B.filter = FilterOf(GuiInputText);
  FillEntryList();
  // Also on standard output, for whoever runs the browser from a terminal or a script.
  std::printf("quillmere-browse: filter \"%s\", %zu of %zu entries\n", B.filter.c_str(), B.shown.size(),
              B.entries.size());
  B.dirty = true;
}

void OnPrevious() {
  Step(-1);
  B.dirty = true;
  WaitForButtonRelease();  // one step per click, not one per poll
}

void OnNext() {
  Step(1);
  B.dirty = true;
  WaitForButtonRelease();
}

void OnQuit() { B.quit = true; }

void BuildWindows() {
  GuiAddWindow(4, 4, 200, 472, "ARCHIVES");
  GuiAddFileList(8, 26, 22, 70, "FILES", "ARCHIVES", OnArchiveChosen);
  FileListRead("FILES", "*.*");

  GuiAddWindow(208, 4, 428, 200, "ENTRIES");
  GuiAddInput(8, 18, 12, "FILTER", "ENTRIES", OnFilter);
  GuiAddFileList(8, 48, 50, 23, "ENTRIES", "ENTRIES", OnEntryChosen);
  B.entryList = GuiWindows.tail->fileLists.tail;

  GuiAddWindow(208, 208, 428, 268, "PICTURE");
  GuiAddRadio(344, 30, "16 BIT", "PICTURE", &B.depth16, 1);
  GuiAddRadio(344, 46, "8 BIT", "PICTURE", &B.depth8, 1);
  B.depth16 = 1;
  GuiAddButton(340, 80, 70, 14, "PREV", "PICTURE", OnPrevious);
  GuiAddButton(340, 100, 70, 14, "NEXT", "PICTURE", OnNext);
  GuiAddButton(340, 236, 70, 14, "QUIT", "PICTURE", OnQuit);
}

void Redraw() {
  DrawTable.ClearBuffer(LookupPixel(16, 16, 48));
  GuiDraw();
  if (B.sprite.pixels != nullptr) {
    // Larger pictures are cut at the area's edges; smaller ones are centred in it.
    const ClipRect whole = ClipWindow;
    ClipWindow = ClipRect{AreaX, AreaY, AreaX + AreaW, AreaY + AreaH};
    const int x = B.sprite.width < AreaW ? AreaX + (AreaW - B.sprite.width) / 2 : AreaX;
    const int y = B.sprite.height < AreaH ? AreaY + (AreaH - B.sprite.height) / 2 : AreaY;
    DrawTable.BlitBuffer(x, y, B.sprite);
    ClipWindow = whole;
  }
  const std::string archive =
      B.archive.empty() ? "NO ARCHIVE" : std::filesystem::path(B.archive).filename().string();
  DrawTable.TextBuffer(archive.c_str(), AreaX, AreaY + AreaH + 8, ColourWhite);
  DrawTable.TextBuffer(B.message.c_str(), AreaX, AreaY + AreaH + 18, ColourYellow);
  DrawTable.Present();
  // The screen was replaced: what the cursor had saved belongs to the old picture.
  CursorSaveX = -1;
  CursorSaveY = -1;
  if (GuiHoverActive == 1) GuiHighlight();
  else DrawTable.DrawCursorScreen();
}

void StartDisplay(uint8_t bits) {
  InitVideo(Width, Height, bits, 0, 3);
  LoadCursorImage("arrow.cur", 0);
  SetCursorShape(0);
  B.bits = bits;
}

// A new display depth: the engine's whole set-up again, from the directory of the palette
// files, keeping the windows and returning to the directory being browsed.
void SwitchDepth(uint8_t bits) {
  const GuiList<Twin> windows = GuiWindows;
  char here[1024];
  const bool known = DosCurrentDirectory(here, sizeof here);
  FreeSprite(&B.sprite);
  // The mouse set-up puts the cursor in the middle; it stays where the pointer is instead.
  const int x = CursorX, y = CursorY;
  DosChangeDirectory(B.home.c_str());
  CloseVideo();
  LastScancode = 28;  // the report was confirmed at the start; it is not asked for again
  StartDisplay(bits);
  SetMousePosition(x, y);
  if (known) DosChangeDirectory(here);
  GuiWindows = windows;
  ShowPicture(B.picture);
  B.dirty = true;
}

std::string InitialArchive;

int BrowserMain() {
  char home[1024];
  if (!DosCurrentDirectory(home, sizeof home)) {
    std::printf("quillmere-browse: the current directory's path is too long\n");
    return 1;
  }
  B.home = home;
  StartDisplay(16);
  BuildWindows();
  if (!InitialArchive.empty()) OpenArchive(InitialArchive);
  while (!B.quit) {
    if (B.dirty) {
      B.dirty = false;
      Redraw();
    }
    DrawTable.MoveCursorScreen();
    GuiPoll();
    if (B.depth8 == 1 && B.bits != 8) SwitchDepth(8);
    if (B.depth16 == 1 && B.bits != 16) SwitchDepth(16);
    if (LastScancode == 1) B.quit = true;  // Esc leaves as well
    SysDelay(5);
  }
  FreeSprite(&B.sprite);
  CloseVideo();
  return 0;
}

int Fail(std::string message) {
  if (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "quillmere-browse: %s\n", message.c_str());
  return 1;
}

int List(const std::string& archive) {
  std::vector<ArchiveEntry> entries;
  std::string error;
  if (!ReadArchiveIndex(archive, &entries, &error)) return Fail(error);
  for (const ArchiveEntry& e : entries) std::printf("%s\n", ListingLine(e).c_str());
  return 0;
}

int Extract(const std::string& archive, const std::string& name, const std::string& png) {
  Picture picture;
  std::string error;
  if (!ReadPicture(archive, name, &picture, &error)) return Fail(error);
  if (!WritePngRgb(png.c_str(), picture.rgb.data(), picture.width, picture.height))
    return Fail("cannot write " + png);
  std::printf("%s: %dx%d written to %s\n", name.c_str(), picture.width, picture.height, png.c_str());
  return 0;
}

}  // namespace
}  // namespace browse

int main(int argc, char** argv) {
  using namespace browse;
  MachineClaimStandardStreams();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool list = false;
  std::string extract, png, archive, data;
  bool archiveGiven = false, dataGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s", Usage);
      return 0;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--extract" || a == "--png" || a == "--data") {
      if (i + 1 >= args.size()) return Fail(a + " needs a value\n" + Usage);
      (a == "--extract" ? extract : a == "--png" ? png : data) = args[++i];
      dataGiven |= a == "--data";
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a + "\n" + Usage);
    } else if (!archiveGiven) {
      archive = a;
      archiveGiven = true;
    } else {
      return Fail(std::string("more than one archive given\n") + Usage);
    }
  }
  if (list && (!extract.empty() || !png.empty())) return Fail(std::string("--list and --extract go alone\n") + Usage);
  if (extract.empty() != png.empty()) return Fail(std::string("--extract NAME and --png FILE go together\n") + Usage);
  // The window starts in its data folder: what the command line names keeps meaning the folder
  // the browser was started from.
  archive = FromStartDir(archive);
  png = FromStartDir(png);
  if ((list || !extract.empty()) && !archiveGiven) {
    std::string error;
    const std::string dir = FindData(dataGiven ? data.c_str() : nullptr, {DefaultArchive}, &error);
    if (dir.empty()) return Fail(error);
    archive = dir + "/" + DefaultArchive;
  }
  if (list) return List(archive);
  if (!extract.empty()) return Extract(archive, extract, png);

  if (!EnterData("quillmere-browse", dataGiven ? data.c_str() : nullptr,
                 std::vector<std::string>(std::begin(NeededFiles), std::end(NeededFiles))))
    return 1;
  if (archiveGiven) {
    std::vector<ArchiveEntry> entries;
    std::string error;
    if (!ReadArchiveIndex(archive, &entries, &error)) return Fail(error);
    InitialArchive = archive;
  } else if (access(DefaultArchive, R_OK) == 0) {
    InitialArchive = DefaultArchive;
  }
  return MachineRun(BrowserMain);
}
