// No drawing call allocates while the show plays: every scene loaded behind the loading bar as
// the show does, the music started, then every scene played in show order with each allocation
// made inside a drawing slot counted, up to StopMusic. (Present is the headless machine's
// refresh, where its clock and sound card run on the playing thread; that work is the virtual
// machine's, not the drawing's.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <unistd.h>

#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "platform/null/headless.h"
#include "show/music.h"
#include "show/scene_table.h"

namespace {

// Counted only on the thread that plays, and only inside a drawing slot; the machine's own
// threads and every other test in this program allocate freely.
thread_local bool Counting = false;
std::atomic<long> Allocations{0};

void* Allocate(std::size_t size) {
  if (Counting) Allocations.fetch_add(1, std::memory_order_relaxed);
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
  if (Counting) Allocations.fetch_add(1, std::memory_order_relaxed);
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

TEST(WholeShow, NoDrawingCallAllocatesWhileItPlays) {
  ASSERT_EQ(chdir(QM_DATA_DIR), 0);
  HeadlessConfigure(HeadlessOptions{});
  LastScancode = 0;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(InitMusic("floating.xm"), 0);
  zenthar3d::Init3d(320, 200, 16, zenthar3d::RenderTextureMapping, 1);
  InitVideo(320, 200, 16, 0, ModeKindLinear);
  ::testing::internal::GetCapturedStdout();
  for (const LoadStep& step : LoadSteps) {
    if (step.scene == nullptr) continue;
    if (const SceneDescriptor* scene = FindScene(step.scene); scene && scene->load) scene->load();
  }
  StartMusic();
  Show = DrawTable;
  DrawTable.ClearBuffer = ClearBuffer;
  DrawTable.BlitBuffer = BlitBuffer;
  DrawTable.ZoomBlendBuffer = ZoomBlendBuffer;
  DrawTable.FillRectBuffer = FillRectBuffer;
  DrawTable.VLineBuffer = VLineBuffer;
  DrawTable.TextBuffer = TextBuffer;
  Allocations = 0;
  int played = 0;
  for (const ShowSlot& slot : ShowSlots) {
    if (slot.scene == nullptr) continue;
    const long before = Allocations.load();
    EXPECT_EQ(slot.scene->play(), 0) << slot.name;
    EXPECT_EQ(Allocations.load() - before, 0) << "allocations by drawing calls while " << slot.name << " played";
    ++played;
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
  EXPECT_EQ(played, int(ShowSlots.size()));
}

}  // namespace
