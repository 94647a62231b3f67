#pragma once
// The beat detector core: channels, rings, portions, beat storing.
#include "analysis/DetectorCore.h"
