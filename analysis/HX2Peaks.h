#pragma once
// The detector's peak pool.
#include "analysis/PeakPool.h"
