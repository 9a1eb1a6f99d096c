// The program's icon, drawn in the show's palette: a mirror ball over night water, ringed in
// gold with a tail, so that it reads as a Q. Each size is drawn afresh from the shapes (not
// scaled from a big one), with the small details left out where they would only be noise.
#pragma once
#include <string>

#include "tools/assets/imaging.h"

// The sizes of the hicolor theme the build writes.
constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon at `size` x `size` pixels, transparent outside its rounded tile.
Canvas DrawIcon(int size);
// The canvas as an 8-bit RGBA PNG file; false when it cannot be written.
bool WriteIconPng(const std::string& path, const Canvas& canvas);
