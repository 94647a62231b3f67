#pragma once
// Peak and wave measuring on top of the candidate detector.
#include "analysis/WaveMeasure.h"
