#include "tools/capture/song_timeline.h"

#include <xmp.h>

std::vector<double> SongPositionStarts(const std::string& path) {
  std::vector<double> starts;
  xmp_context context = xmp_create_context();
  if (!context) return starts;
  if (xmp_load_module(context, path.c_str()) == 0) {
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    starts.assign(size_t(info.mod->len), -1);
    // The lowest rate libxmp mixes at, in mono: only the player's timing is wanted.
    if (xmp_start_player(context, 8000, XMP_FORMAT_MONO) == 0) {
      xmp_frame_info frame;
      for (int guard = 0; guard < 1 << 22 && xmp_play_frame(context) == 0; ++guard) {
        xmp_get_frame_info(context, &frame);
        if (frame.loop_count > 0) break;
        if (frame.pos >= 0 && size_t(frame.pos) < starts.size() && starts[size_t(frame.pos)] < 0)
          starts[size_t(frame.pos)] = frame.time;
      }
      xmp_end_player(context);
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return starts;
}
