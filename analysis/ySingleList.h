#pragma once
// Lists of single-precision values with the statistics the ECG parameters use.
#include "analysis/ValueList.h"
