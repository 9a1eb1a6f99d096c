// Ray-traced mirror ball: a mirror sphere resting above a slightly tilted floor, one point
// light, hard shadows. Exact rays are cast along the edges of 32 x 32 blocks only; a block
// whose edges see nothing but floor is filled by interpolating floor points and light
// directions, a block whose edges see nothing at all is black, the rest are traced per pixel.
#include "scenes/mirrorball_internal.h"

#include <cmath>

#include "engine2d/colour.h"
#include "engine2d/draw.h"
#include "engine2d/keyboard.h"
#include "engine2d/sprite.h"
#include "engine2d/video.h"
#include "show/kernels.h"
#include "show/music.h"
#include "show/scene.h"

using namespace kelva2d;

namespace quillmere::mirrorball {

namespace {
MirrorBallStore State;
// The names the scene's code uses for its state.
auto& FloorPlane = State.floorPlane;
auto& BallRecord = State.ballRecord;
auto& LightPos = State.lightPos;
auto& LightPathX = State.lightPathX;
auto& LightPathZ = State.lightPathZ;
auto& ShadeTable = State.shadeTable;
auto& ShadowFlag = State.shadowFlag;
auto& LastHitPoint = State.lastHitPoint;
auto& TracedPoint = State.tracedPoint;
auto& EdgeRows = State.edgeRows;
auto& EdgeColumns = State.edgeColumns;
}  // namespace

MirrorBallStore& GetMirrorBallStore() { return State; }

// NormalizeVector's own arithmetic, here so that the tracer's inner loops keep it inline.
Vec3 Normalized(Vec3 a) {
  const float n = a.x * a.x + a.y * a.y + a.z * a.z;
  if (n == 0.0f) return a;
  const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
  return {a.x * r, a.y * r, a.z * r};
}

namespace {

Sprite Overlay;

constexpr int OverlayX = 51, OverlayY = 138;
constexpr int ClearedPixels = 20000;  // rows 0 to 61 and half of row 62

// The floor test shared by HitFloor and TraceRay; `shadowed` tells TraceRay what it found.
float TestFloor(const Vec3& o, const Vec3& d, const float* plane, uint8_t* shade, bool* shadowed) {
  float t = -(plane[0] * o.x + plane[1] * o.y + plane[2] * o.z + plane[3]) /
            (plane[0] * d.x + plane[1] * d.y + plane[2] * d.z);
  // Also rejects the NaN of a ray parallel to the floor.
  if (!(t > 0.0f && t < 256.0f)) return 0.0f;
  Vec3 p = Add(o, Scale(d, t));
  LastHitPoint = p;
  *shadowed = InShadow(p) != 0;
  if (*shadowed) {
    *shade = 0;
  } else {
    float f = FloorLight(p);
    *shade = (f > 0.0f && f < 1.0f) ? uint8_t(int(255.0f * f)) : 255;
  }
  return t;
}

void ClearTop() {
  for (int i = 0; i < ClearedPixels; ++i) BackBuffer[i] = 0;
}

uint16_t* PixelAt(int x, int y) { return BackBuffer + (y + 100) * 320 + (x + 160); }


// The sinks of the two line traces: a block line's pixels, and an edge row's samples.
void ShadeInto(void* line, int i, uint8_t, uint8_t shade) {
  static_cast<uint16_t*>(line)[i] = ShadeTable[shade];
}

void StoreSample(EdgeSample* sample, uint8_t hitClass);

void SampleInto(void* row, int i, uint8_t hitClass, uint8_t) {
  StoreSample(static_cast<EdgeSample*>(row) + i, hitClass);
}

// Traces one 32 x 32 block pixel by pixel in `mode`, interpolating each line's direction
// between its normalised ends.
void TraceBlock(const Vec3& o, int xL, int yT, uint8_t mode) {
  for (int y = yT; y < yT + 32; ++y) {
    uint16_t* out = PixelAt(xL, y);
    if (mode == 0) {
      for (int m = 0; m < 32; ++m) out[m] = ShadeTable[0];
      continue;
    }
    Vec3 dL = Normalized({float(xL), float(y), -256.0f});
    Vec3 dR = Normalized({float(xL + 32), float(y), -256.0f});
    Vec3 delta = Sub(dR, dL);
    Kernels.traceLine(o, dL, delta, 32.0f, 32, mode, ShadeInto, out);
  }
}

void StoreSample(EdgeSample* sample, uint8_t hitClass) {
  sample->point = TracedPoint;
  sample->hitClass = hitClass;
  sample->shadow = ShadowFlag;
}

}  // namespace

void InitMirrorBall() {
  for (int i = 0; i < 256; ++i) {
    double theta = i * 3.141592653589793 / 64.0;
    LightPathX[i] = float(-110.0 * std::cos(theta));
    LightPathZ[i] = float((-55.0 * std::sin(theta) - 45.0) * 2.0);
  }
  BallRecord[0] = 0.0f;
  BallRecord[1] = -9.0f;
  BallRecord[2] = -100.0f;
  BallRecord[3] = 10.0f;
  BallRecord[4] = Dot(BallCentre(), BallCentre()) - BallRecord[3] * BallRecord[3];
  Vec3 toLight = Normalized(Sub({-60.0f, -30.0f, -520.0f}, BallCentre()));
  BallRecord[5] = toLight.x;
  BallRecord[6] = toLight.y;
  BallRecord[7] = toLight.z;
  for (int i = 0; i < 256; ++i) {
    if (i < 160)
      ShadeTable[i] = LookupPixel(0, 0, int(1.6 * i));
    else
      ShadeTable[i] = LookupPixel(64 + 2 * (i - 160), 64 + 2 * (i - 160), 255);
  }
}

float FloorLight(const Vec3& point) {
  Vec3 l = Sub(LightPos, point);
  return -l.y / std::sqrt(Dot(l, l));
}

uint8_t InShadow(const Vec3& point) {
  // The whole line through the point and the light, not only the stretch between them.
  Vec3 d = Sub(LightPos, point);
  Vec3 q = Sub(point, BallCentre());
  float a = Dot(d, d);
  float b = 2.0f * Dot(d, q);
  float c = Dot(q, q) - BallRecord[3] * BallRecord[3];
  return b * b - 4.0f * a * c > 0.0f ? 1 : 0;
}

float HitFloor(const Vec3& origin, const Vec3& direction, const float* plane, uint8_t* shade) {
  bool shadowed;
  return TestFloor(origin, direction, plane, shade, &shadowed);
}

float HitBall(const Vec3& origin, const Vec3& direction, const float* ball, uint8_t* shade,
              float c, const Vec3& v) {
  *shade = 30;
  Vec3 e = Sub(direction, origin);
  double a = Dot(e, e);
  float b = Dot(e, v);
  double disc = double(b) * b - 4.0 * a * c;
  if (!(disc > 0.0)) return 0.0f;
  float t = float((-b - std::sqrt(disc)) / (2.0 * a));
  Vec3 p = Add(origin, Scale(direction, t));
  LastHitPoint = p;
  Vec3 centre = {ball[0], ball[1], ball[2]};
  Vec3 offset = Sub(p, centre);
  Vec3 n = Normalized({offset.x / ball[3], offset.y / ball[3], offset.z / ball[3]});
  Vec3 r = Normalized(Sub(direction, Scale(n, 2.0f * Dot(direction, n))));
  if (HitFloor(p, r, FloorPlane, shade) == 0.0f && centre.z < LightPos.z) {
    // The mirror sees sky here; with the light in front of the ball, show its reflection.
    float toward = Dot(r, Normalized(Sub(LightPos, p)));
    if (toward > HighlightStart) {
      float w = (toward - HighlightStart) / (1.0f - HighlightStart);
      *shade = uint8_t(30 + int(225.0f * w * w));
    }
  }
  return t;
}

uint8_t TraceRay(const Vec3& origin, const Vec3& direction, uint8_t* shade, uint8_t mode) {
  ShadowFlag = 0;
  *shade = 0;
  float nearest = 256.0f;
  uint8_t hitClass = 0;
  if (mode == 0) return 0;
  if (mode & 1) {
    uint8_t floorShade = 0;
    bool shadowed = false;
    float t = TestFloor(origin, direction, FloorPlane, &floorShade, &shadowed);
    if (t != 0.0f && shadowed) ShadowFlag = 1;
    if (t > 0.0f && t < nearest) {
      nearest = t;
      *shade = floorShade;
      hitClass = 1;
      TracedPoint = LastHitPoint;
    }
  }
  if (mode & 2) {
    Vec3 centre = BallCentre();
    float c = Dot(origin, origin) + BallRecord[4] - 2.0f * Dot(origin, centre);
    Vec3 v = Scale(Sub(origin, centre), 2.0f);
    uint8_t ballShade;
    float t = HitBall(origin, direction, BallRecord, &ballShade, c, v);
    if (t != 0.0f && t < nearest) {
      *shade = ballShade;
      hitClass = 2;
    }
  }
  return hitClass;
}

void TraceRaysFrom(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int first,
                   int count, uint8_t mode, RaySink sink, void* context) {
  for (int m = first; m < count; ++m) {
    const float fm = float(m);
    const Vec3 d = {dL.x + fm * delta.x / parts, dL.y + fm * delta.y / parts,
                    dL.z + fm * delta.z / parts};
    uint8_t shade;
    const uint8_t hitClass = TraceRay(o, d, &shade, mode);
    sink(context, m, hitClass, shade);
  }
}

void TraceLinePlain(const Vec3& o, const Vec3& dL, const Vec3& delta, float parts, int count,
                    uint8_t mode, RaySink sink, void* context) {
  TraceRaysFrom(o, dL, delta, parts, 0, count, mode, sink, context);
}

uint8_t ClassifyBlock(int q, int c) {
  uint8_t v = 0;
  for (int i = 32 * c; i < 32 * c + 32; ++i) {
    for (int r = q; r <= q + 1; ++r) {
      uint8_t k = EdgeRows[r][i].hitClass;
      if (k != v) v += k;
    }
  }
  if (v <= 2) {
    for (int j = 32 * q; j < 32 * q + 32; ++j) {
      for (int k = c; k <= c + 1; ++k) {
        uint8_t h = EdgeColumns[j][k].hitClass;
        if (h != v && v <= 2) v += h;
      }
    }
  }
  return v;
}

void RenderTracedFrame(int x0, int y0, int x1, int y1, const Vec3& origin) {
  // The ball is looked for only inside this square about the screen centre.
  float s = -256.0f * BallRecord[3] / BallRecord[2];
  uint8_t shade;

  for (int r = 0; r < 6; ++r) {
    int y = y0 + 32 * r;
    Vec3 dL = Normalized({float(x0), float(y), -256.0f});
    Vec3 dR = Normalized({float(x1), float(y), -256.0f});
    Vec3 delta = Sub(dR, dL);
    Kernels.traceLine(origin, dL, delta, 320.0f, 321, 1, SampleInto, EdgeRows[r]);
  }

  for (int y = y0; y <= y1; ++y) {
    for (int k = 0; k <= 10; ++k) {
      int x = x0 + 32 * k;
      Vec3 d = Normalized({float(x), float(y), -256.0f});
      uint8_t mode = (-s < x && x < s && -s < y && y < s) ? 3 : 1;
      StoreSample(&EdgeColumns[y - y0][k], TraceRay(origin, d, &shade, mode));
    }
  }

  // Block row 0 (the top 32 lines) is never drawn: nothing of the scene reaches it.
  for (int q = 1; q <= 4; ++q) {
    for (int c = 0; c <= 9; ++c) {
      uint8_t v = ClassifyBlock(q, c);
      int xL = x0 + 32 * c, yT = y0 + 32 * q;
      if (v == 1 && EdgeRows[q][32 * c].hitClass == 1 && EdgeRows[q][32 * c + 32].hitClass == 1 &&
          EdgeColumns[32 * q][c].hitClass == 1 && EdgeColumns[32 * q + 32][c].hitClass == 1)
        FillBlock(origin, FloorPlane, xL, yT);
      else
        TraceBlock(origin, xL, yT, v);
    }
  }
}

void FillBlock(const Vec3& origin, const float* plane, int x, int y) {
  (void)origin;  // the interpolated floor points already carry the view
  const int y0 = -80;
  int c = (x + 160) / 32;
  for (int line = y; line < y + 32; ++line) {
    const EdgeSample& left = EdgeColumns[line - y0][c];
    const EdgeSample& right = EdgeColumns[line - y0][c + 1];
    Vec3 p = left.point;
    Vec3 pStep = Scale(Sub(right.point, left.point), 1.0f / 32.0f);
    Vec3 uL = Normalized(Sub(LightPos, left.point));
    Vec3 uR = Normalized(Sub(LightPos, right.point));
    Vec3 u = uL;
    Vec3 uStep = Scale(Sub(uR, uL), 1.0f / 32.0f);
    // A shadow that touches neither end of the line is not looked for on it.
    bool testShadow = left.shadow || right.shadow;
    uint16_t* out = PixelAt(x, line);
    for (int m = 0; m < 32; ++m) {
      uint8_t shade;
      if (testShadow && InShadow(p))
        shade = 0;
      else
        shade = uint8_t(int(plane[5] * u.y * 255.0f));  // low 8 bits
      out[m] = ShadeTable[shade];
      p = Add(p, pStep);
      u = Add(u, uStep);
    }
  }
}

void RaiseBand(int k) {
  // Each component's raised value as its part of LookupPixel's cube index, once a step.
  uint32_t redPart[256], greenPart[256], bluePart[256];
  for (int c = 0; c < 256; ++c) {
    const int v = c + k > 255 ? 255 : c + k;
    redPart[c] = uint32_t(v >> RedShift) * 4096;
    greenPart[c] = uint32_t(v >> GreenShift) * 64;
    bluePart[c] = uint32_t(v >> BlueShift);
  }
  for (int index = 20 * 320; index < 180 * 320; ++index) {
    const uint16_t p = BackBuffer[index];
    BackBuffer[index] =
        RgbToPixel[redPart[PixelRed[p]] + greenPart[PixelGreen[p]] + bluePart[PixelBlue[p]]];
  }
}

void TraceBlockAt(const Vec3& origin, int x, int y, uint8_t mode) { TraceBlock(origin, x, y, mode); }

void LoadMirrorBall() {
  InitMirrorBall();
  LoadSprite("zorb1.rgb", "quilmere.dat", &Overlay);
}

void DrawMirrorBallFrame(MirrorBallState& state) {
  const Vec3 origin = {0.0f, 0.0f, 0.0f};
  switch (state.phase) {
    case MirrorBallPhase::Approach:
      LightPos.z += 8.0f;
      RenderTracedFrame(-160, -80, 160, 80, origin);
      DrawTable.BlitBuffer(OverlayX, OverlayY, Overlay);
      NoiseBurst(state.noise);
      ++state.noise;
      break;
    case MirrorBallPhase::Orbit:
      // Both indices wrap; the tables repeat every 128 entries, so the path is continuous
      // across the wrap.
      LightPos.x = LightPathX[state.j];
      LightPos.z = LightPathZ[state.i];
      ++state.j;
      --state.i;
      RenderTracedFrame(-160, -80, 160, 80, origin);
      DrawTable.BlitBuffer(OverlayX, OverlayY, Overlay);
      break;
    case MirrorBallPhase::Fade: {
      // Each step adds a little more than the last to what is already there.
      const int k = state.fadeStep++;
      RaiseBand(k);
      WaitFrame();
      WaitFrame();
      break;
    }
  }
}

uint8_t PlayMirrorBall() {
  LightPos.x = LightPathX[209];
  ClearTop();
  MirrorBallState state;

  // The light comes in from far behind the ball; noise flickers over the picture meanwhile.
  // The top is cleared after each of these frames is shown.
  do {
    if (EscPressed()) return 1;
    DrawMirrorBallFrame(state);
    DrawTable.Present();
    ClearTop();
  } while (LightPathZ[1] > LightPos.z);

  // Then it circles the ball until the music moves on.
  state.phase = MirrorBallPhase::Orbit;
  do {
    if (EscPressed()) return 1;
    DrawMirrorBallFrame(state);
    DrawTable.Present();
    ReadMusicPosition();
  } while (MusicPosition.position <= MirrorBallOrbitEndPosition);

  // Fade to white.
  state.phase = MirrorBallPhase::Fade;
  while (state.fadeStep < 30) {
    if (EscPressed()) return 1;
    DrawMirrorBallFrame(state);
    DrawTable.Present();
  }
  return 0;
}

void FreeMirrorBall() { FreeSprite(&Overlay); }

constexpr uint32_t MirrorBallEndCues[] = {MirrorBallOrbitEndPosition};
const SceneDescriptor MirrorBallScene = {"mirrorball", LoadMirrorBall, PlayMirrorBall,
                                         FreeMirrorBall, 9, MirrorBallEndCues};

}  // namespace quillmere::mirrorball
