#pragma once
// QRS candidate detection: energy and quality signals, candidate runs, rhythm, lead choice.
#include "analysis/QrsCandidates.h"
