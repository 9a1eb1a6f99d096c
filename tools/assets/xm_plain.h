// A plain module: 70 song positions of 64-row patterns with a steady kick-and-hat beat, so
// every position the scenes wait for exists. Also a small valid fixture for the reader tests.
#pragma once
#include "tools/assets/xm_writer.h"

XmModule BuildPlainModule();
