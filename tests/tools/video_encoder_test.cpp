// The capture's video encoder: a short capture through the real ffmpeg, then the file read back
// with ffprobe and ffmpeg.
#include "tools/capture/video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string TempPath(const char* name) {
  return std::string(P_tmpdir) + "/qm-" + std::to_string(getpid()) + "-" + name;
}

constexpr uint16_t Red = 0xF800, Blue = 0x001F;

TEST(VideoEncoder, WritesSharpH264AndAacAtTheCaptureRate) {
  if (!VideoEncoderAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = TempPath("capture.mp4");
  VideoEncoder video;
  ASSERT_TRUE(video.Open(path, 320, 200, 70));
  std::vector<uint16_t> frame(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = x < 160 ? Red : Blue;
  std::vector<int16_t> sound(630 * 2);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = int16_t((i / 2) % 100 < 50 ? 8000 : -8000);
  for (int i = 0; i < 35; ++i) {
    video.AddFrame(frame.data(), 320, 200);
    video.AddAudio(sound.data(), 630);
  }
  ASSERT_TRUE(video.Close());
  EXPECT_FALSE(video.IsOpen());

  const std::string streams = ReadCommand(
      "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate,"
      "sample_rate,channels,display_aspect_ratio -of default=noprint_wrappers=1 " + path);
  for (const char* field : {"codec_name=h264", "width=1440", "height=1080", "pix_fmt=yuv420p",
                            "r_frame_rate=70/1", "display_aspect_ratio=4:3", "codec_name=aac",
                            "sample_rate=44100", "channels=2"})
    EXPECT_NE(streams.find(field), std::string::npos) << field << " in\n" << streams;
  const std::string frames =
      ReadCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
          "-of csv=p=0 " + path);
  EXPECT_EQ(std::stoi(frames), 35);
  // All the sound arrived: 35 refreshes of 630 frames are half a second.
  const std::string soundLength = ReadCommand("ffprobe -v error -select_streams a -show_entries "
                                        "stream=duration -of csv=p=0 " + path);
  EXPECT_NEAR(std::stod(soundLength), 0.5, 0.03) << soundLength;

  // The index sits before the data, so the file plays while it downloads.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(bytes.find("moov"), std::string::npos);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

  // Left half red, right half blue, with the edge where 160 / 320 of the width puts it.
  const std::string rgb = ReadCommand("ffmpeg -v error -i " + path +
                              " -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe:1");
  ASSERT_EQ(rgb.size(), size_t(1440 * 1080 * 3));
  auto pixel = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(rgb.data()) + (y * 1440 + x) * 3; };
  EXPECT_GT(pixel(700, 540)[0], 200);
  EXPECT_LT(pixel(700, 540)[2], 60);
  EXPECT_GT(pixel(740, 540)[2], 200);
  EXPECT_LT(pixel(740, 540)[0], 60);
  std::remove(path.c_str());
}

TEST(VideoEncoder, OtherPictureSizesAreScaledToTheOpenedOne) {
  if (!VideoEncoderAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = TempPath("scaled.mp4");
  VideoEncoder video;
  ASSERT_TRUE(video.Open(path, 320, 200, 70));
  std::vector<uint16_t> small(160 * 100, Blue);
  for (int i = 0; i < 3; ++i) video.AddFrame(small.data(), 160, 100);
  EXPECT_EQ(video.Frames(), 3u);
  ASSERT_TRUE(video.Close());  // no sound: pictures only
  const std::string streams = ReadCommand("ffprobe -v error -show_entries stream=codec_name "
                                  "-of csv=p=0 " + path);
  EXPECT_EQ(streams, "h264\n");
  std::remove(path.c_str());
}

TEST(VideoEncoder, NothingToEncodeIsAFailure) {
  if (!VideoEncoderAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = TempPath("empty.mp4");
  VideoEncoder video;
  ASSERT_TRUE(video.Open(path, 320, 200, 70));
  EXPECT_FALSE(video.Close());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(VideoEncoder, AvailabilityFollowsPath) {
  const char* saved = getenv("PATH");
  std::string keep = saved ? saved : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(VideoEncoderAvailable());
  VideoEncoder video;
  EXPECT_FALSE(video.Open(TempPath("none.mp4"), 320, 200, 70));
  setenv("PATH", keep.c_str(), 1);
}

}  // namespace
