// Esc held when a player starts: every scene of the show returns 1 before it draws its first
// frame, having done only its set-up (the clear, the reseed, the camera), on the headless
// machine with the show's set-up around it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine2d/keyboard.h"
#include "engine2d/video.h"
#include "engine3d/render3d.h"
#include "platform/null/headless.h"
#include "scenes/clouds_internal.h"
#include "scenes/corridor.h"
#include "scenes/corridor_internal.h"
#include "scenes/credits_internal.h"
#include "scenes/mirrorball_internal.h"
#include "scenes/tunnel_internal.h"
#include "show/music.h"
#include "show/random.h"
#include "show/scene_table.h"

using namespace kelva2d;
using namespace quillmere;

namespace {

constexpr uint16_t Marker = 0x1234;

struct EscCase {
  const char* scene;
  int cleared;  // the pixels from the top that the set-up clears to 0; the rest keep Marker
  // What else the set-up leaves, checked after the player returned; none when empty.
  std::function<void()> check;
};

class EscTest : public ::testing::TestWithParam<EscCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(chdir(QM_DATA_DIR), 0); }
};

TEST_P(EscTest, ReturnsOneBeforeTheFirstFrame) {
  const EscCase& c = GetParam();
  const SceneDescriptor* scene = FindScene(c.scene);
  ASSERT_NE(scene, nullptr);
  HeadlessConfigure(HeadlessOptions{});
  LastScancode = 0;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(InitMusic("floating.xm"), 0);
  zenthar3d::Init3d(320, 200, 16, zenthar3d::RenderTextureMapping, 1);
  InitVideo(320, 200, 16, 0, ModeKindLinear);
  ::testing::internal::GetCapturedStdout();
  if (scene->load) scene->load();
  std::fill(BackBuffer, BackBuffer + 64000, Marker);
  SeedRandom(77);
  LastScancode = 1;
  StartMusic();
  EXPECT_EQ(scene->play(), 1);
  StopMusic();
  for (int i = 0; i < 64000; ++i)
    ASSERT_EQ(BackBuffer[i], i < c.cleared ? 0 : Marker) << c.scene << " pixel " << i;
  if (c.check) c.check();
  if (scene->release) scene->release();
  LastScancode = 0;
  ::testing::internal::CaptureStdout();
  CloseVideo();
  zenthar3d::Close3d();
  ::testing::internal::GetCapturedStdout();
}

// The random numbers the particles' reseed with 1 gives first.
int32_t FirstDrawAfterSeed1() {
  SeedRandom(1);
  return NextRandom();
}

const EscCase Cases[] = {
    {"intro", 64000, {}},
    {"water", 0, {}},
    {"clouds", 0,
     [] {
       EXPECT_EQ(clouds::GetCloudsStore().cloudAngle, 245);
       EXPECT_EQ(clouds::GetCloudsStore().cloudCamZ, 0.0f);
     }},
    {"mirrorball", 20000, [] { EXPECT_EQ(mirrorball::GetMirrorBallStore().lightPos.z, -520.0f); }},
    {"blobs", 64000, {}},
    {"corridor", 0,
     [] {
       EXPECT_EQ(zenthar3d::CameraPosition[1], corridor::GetCorridorStore().motionPath.positionY[0]);
       EXPECT_EQ(zenthar3d::CameraAngles[1], corridor::GetCorridorStore().motionPath.angleY[0]);
     }},
    {"rotozoom", 0, {}},
    {"tunnel", 64000, [] { EXPECT_EQ(tunnel::GetTunnelStore().tunnelDepth, 0.0f); }},
    {"particles", 64000,
     [] {
       // The player reseeded with 1 before its Esc test.
       const int32_t next = NextRandom();
       EXPECT_EQ(next, FirstDrawAfterSeed1());
     }},
    {"credits", 64000, [] { EXPECT_EQ(credits::GetCreditsStore().planeScroll, 0.0f); }},
    {"finale", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, EscTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<EscCase>& info) {
                           return std::string(info.param.scene);
                         });

}  // namespace
