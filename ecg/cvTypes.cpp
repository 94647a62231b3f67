/*
 * Maps beat sort codes to the letter beat marks show and to a default English name. Both are plain
 * switch tables with a fallback for unlisted codes.
 */
#include "ecg/cvTypes.h"

namespace corvena {

char BeatCodeLetter(uint8_t aBaseCode) {
    switch (aBaseCode) {
    case 0: return 'a';
    case 1: return 'u';
    case 2: return 'n';
    case 3: return 'V';
    case 4: return 'x';
    case 5: return 's';
    case 6: return 'p';
    // Codes 8, 9 and 10 share a blank mark, so no letter is drawn.
    case 8:
    case 9:
    case 10: return ' ';
    case 240: return 'e';
    default: return '?';
    }
}

std::string BeatCodeName(uint8_t aBaseCode) {
    switch (aBaseCode) {
    case 0: return "artifact";
    case 1: return "undetected";
    case 2: return "normal";
    case 3: return "ventricular";
    case 4: return "no signal";
    case 5: return "supraventricular";
    default: return {};
    }
}

} // namespace corvena
