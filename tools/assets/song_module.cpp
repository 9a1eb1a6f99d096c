// "floating.xm", the show's music.
#include "tools/assets/registry.h"
#include "tools/assets/xm_plain.h"
#include "tools/assets/xm_writer.h"

namespace {

Bytes MakeFloating(const AssetContext&) { return WriteXm(BuildPlainModule()); }

const bool registered = RegisterDataFile("floating.xm", MakeFloating);

}  // namespace
