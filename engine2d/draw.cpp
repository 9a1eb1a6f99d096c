// Kelva2d drawing table and the state its operations share (clip window, page, cursor).
#include "engine2d/draw.h"

namespace kelva2d {

constinit DrawState Draw2d{};  // all slots null until InitVideo fills them
constinit CursorState Cursor2d;

}  // namespace kelva2d
