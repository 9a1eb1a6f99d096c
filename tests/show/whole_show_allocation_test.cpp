// Nothing allocates while the show plays: every scene loaded behind the loading bar as the show
// does, the music started, then every scene played in show order with each allocation made on
// the playing thread counted, up to StopMusic: the drawing, the scenes' own steps and the
// headless machine's refresh (Present and WaitFrame, where its clock, timer and sound card run
// on that thread) alike. The show is played twice: without a sound sink (the music's ticks are
// played unmixed on the playing thread) and with one and a pause (the samples and the pause's
// silence are queued and handed on there, as for a capture's --wav). Loading and the start of
// the music, which starts the mixing thread, are set-up and not counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "platform/null/headless.h"
#include "show/music.h"
#include "show/scene_table.h"

namespace {

// Counted only on the thread that plays, while it plays a scene (and apart, inside a drawing
// slot); the machine's own threads and every other test in this program allocate freely.
thread_local bool Counting = false;  // inside a drawing slot
thread_local bool Playing = false;   // playing a scene
std::atomic<long> DrawingAllocations{0};
std::atomic<long> PlayingAllocations{0};

void Count() {
  if (Counting) DrawingAllocations.fetch_add(1, std::memory_order_relaxed);
  if (Playing) PlayingAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size) {
  Count();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form of the global allocator, so that each block is freed by the allocator that gave it.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align) {
  Count();
  const auto a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace kelva2d;
using namespace quillmere;

DrawSlots Show;

// The slots the show draws with, each counting the allocations made while it runs.
struct CountingScope {
  CountingScope() { Counting = true; }
  ~CountingScope() { Counting = false; }
};
void ClearBuffer(uint32_t pixel) {
  CountingScope scope;
  Show.ClearBuffer(pixel);
}
void BlitBuffer(int32_t x, int32_t y, Sprite sprite) {
  CountingScope scope;
  Show.BlitBuffer(x, y, sprite);
}
void ZoomBlendBuffer(int32_t cx, int32_t cy, float scale, uint32_t alpha, Sprite sprite) {
  CountingScope scope;
  Show.ZoomBlendBuffer(cx, cy, scale, alpha, sprite);
}
void FillRectBuffer(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  CountingScope scope;
  Show.FillRectBuffer(x1, y1, x2, y2, pixel);
}
void VLineBuffer(int32_t y1, int32_t y2, int32_t x, uint32_t pixel) {
  CountingScope scope;
  Show.VLineBuffer(y1, y2, x, pixel);
}
void TextBuffer(const char* text, int32_t x, int32_t y, uint32_t pixel) {
  CountingScope scope;
  Show.TextBuffer(text, x, y, pixel);
}

// Plays the whole show on the machine configured with `options` and returns the allocations
// made on the playing thread while each scene played, and in drawing calls alone.
struct Counts {
  long drawing = 0;
  long playing = 0;
};
std::vector<std::pair<std::string, Counts>> PlayWholeShow(const HeadlessOptions& options) {
  std::vector<std::pair<std::string, Counts>> counts;
  counts.reserve(ShowSlots.size());
  HeadlessConfigure(options);
  LastScancode = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(InitMusic("floating.xm"), 0);
  zenthar3d::Init3d(320, 200, 16, zenthar3d::RenderTextureMapping, 1);
  InitVideo(320, 200, 16, 0, ModeKindLinear);
  ::testing::internal::GetCapturedStdout();
  for (const LoadStep& step : LoadSteps) {
    if (step.scene == nullptr) continue;
    if (const SceneDescriptor* scene = FindScene(step.scene); scene && scene->load) scene->load();
  }
  // Starting the music starts the mixing thread, the last of the set-up.
  StartMusic();
  Show = DrawTable;
  DrawTable.ClearBuffer = ClearBuffer;
  DrawTable.BlitBuffer = BlitBuffer;
  DrawTable.ZoomBlendBuffer = ZoomBlendBuffer;
  DrawTable.FillRectBuffer = FillRectBuffer;
  DrawTable.VLineBuffer = VLineBuffer;
  DrawTable.TextBuffer = TextBuffer;
  for (const ShowSlot& slot : ShowSlots) {
    if (slot.scene == nullptr) continue;
    DrawingAllocations = 0;
    PlayingAllocations = 0;
    Playing = true;
    const uint8_t result = slot.scene->play();
    Playing = false;
    EXPECT_EQ(result, 0) << slot.name;
    counts.emplace_back(slot.name, Counts{DrawingAllocations.load(), PlayingAllocations.load()});
  }
  DrawTable = Show;
  StopMusic();
  ::testing::internal::CaptureStdout();
  for (const char* name : ReleaseOrder) {
    if (const SceneDescriptor* scene = FindScene(name); scene && scene->release) scene->release();
  }
  CloseVideo();
  zenthar3d::Close3d();
  ::testing::internal::GetCapturedStdout();
  return counts;
}

TEST(WholeShow, NothingAllocatesWhileItPlays) {
  ASSERT_EQ(chdir(QM_DATA_DIR), 0);
  // The sink only adds the samples up, which allocates nothing.
  uint64_t heard = 0;
  // With a pause in the water, whose silence the sound card queues and hands on.
  HeadlessOptions withSound;
  withSound.keys = {{40.0, HeadlessPauseScancode, true}, {41.5, HeadlessPauseScancode, true}};
  withSound.onAudio = [&heard](const int16_t* samples, size_t frames) {
    for (size_t i = 0; i < 2 * frames; ++i) heard += uint16_t(samples[i]);
  };
  const struct {
    const char* name;
    HeadlessOptions options;
  } machines[] = {{"no sound written", HeadlessOptions{}}, {"sound written", withSound}};
  for (const auto& machine : machines) {
    const auto counts = PlayWholeShow(machine.options);
    EXPECT_EQ(counts.size(), ShowSlots.size()) << machine.name;
    for (const auto& [name, count] : counts) {
      EXPECT_EQ(count.drawing, 0) << "by drawing calls while " << name << " played, "
                                  << machine.name;
      EXPECT_EQ(count.playing, 0) << "on the playing thread while " << name << " played, "
                                  << machine.name;
    }
  }
  EXPECT_NE(heard, 0u) << "the sink heard no sound";
}

}  // namespace
