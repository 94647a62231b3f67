#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvena {

// How the electrodes were connected; the stored order is part of the format.
enum class TEntry : uint8_t { Cable = 0, FingerElectrode = 1 };

// One channel (or derived lead) over a range of time counts, on the common
// scale of 2.5 / 2048 mV per unit.
using TcvSmallIntArray = std::vector<int16_t>;

// Marks a time count without signal (past the end of the data).
inline constexpr int16_t cvMissingSample = 0x5FFF;

// Number of standard leads derived from a nine-electrode recording.
inline constexpr int cvLeadCount = 12;
// Electrode channels of the nine-electrode recorder: R, L, F, C1 ... C6.
inline constexpr int cvElectrodeCount = 9;

// Start time and date of the recording as the recorder writes them (BCD).
struct TcvRecTimeRec {
    uint8_t rMin = 0;
    uint8_t rHour = 0;
};

struct TcvRecDateRec {
    uint8_t rDay = 0;
    uint8_t rMonth = 0;
    uint8_t rYear = 0; // year - 2000
};

// The 32-byte header of a ".cvd" recording, field for field.
struct TcvECGHeaderRec {
    uint16_t rSign = 0;
    uint16_t rVersion = 0;
    TcvRecTimeRec rRecTime;
    TcvRecDateRec rRecDate;
    uint32_t rFilesize = 0;
    uint16_t rDataOffset = 0;
    uint8_t rParamVD = 0; // low nibble: rate code, high nibble: entry code
    uint16_t rOpID = 0;
    uint8_t rParamRP = 0; // low nibble: channel count
    uint8_t rPrecADC = 0;
    uint8_t rCompesion = 0; // 0: 16-bit words, 1: 10-bit codes packed in 5-byte groups
    uint8_t rDigSignMode = 0;
    uint16_t rRegNum = 0;
    std::array<uint8_t, 8> rDigSignData{};
};

// The recording's interval statistics (65535 = not available).
struct TParamECG {
    float rRRa = 0, rRRn = 0, rRRx = 0;
    float rQRSa = 0, rQRSn = 0, rQRSx = 0;
    float rPQa = 0, rPQn = 0, rPQx = 0;
    float rQTa = 0, rQTn = 0, rQTx = 0;
    float rLSTa = 0, rLSTn = 0, rLSTx = 0;
    float rDSTa = 0, rDSTn = 0, rDSTx = 0;
    float rAlfa = 0;
};

// Per-lead wave amplitudes and durations, one record per lead.
struct TParamECG12 {
    int32_t rChannelNo = 0; // 1 ... 12
    float rPa = 0, rQa = 0, rRa = 0, rSa = 0, rTa = 0;
    float rPd = 0, rQRSd = 0, rPQd = 0, rQTd = 0;
};
using PParamECG12 = TParamECG12*;

// A colour as red, green, blue.
struct TcvColor {
    uint8_t rRed = 0, rGreen = 0, rBlue = 0;
    bool operator==(const TcvColor&) const = default;
};

// One beat of a beat block (6 bytes in the beat file).
struct ThxBeatPropRec {
    int16_t rRR = 0;             // from the previous beat of the block, or from the block start
    uint8_t rBaseCode = 0;       // beat sort
    uint8_t rDetectChannelMap = 0; // bit n: seen in channel n (0-based)
    uint8_t rLeadChannel = 0;    // 1-based channel describing the beat; 0 = set by hand
    uint8_t rReserved = 0;
    bool operator==(const ThxBeatPropRec&) const = default;
};
inline constexpr std::size_t cvBeatPropRecSize = 6;

// The detector's measurements of one beat in one channel (54 bytes in the
// beat file).
struct ThxBeatChannelPropRec {
    uint8_t r_P1 = 0;
    int16_t r_PQ = 0; // -1 = none
    uint8_t r_P2 = 0;
    int8_t r_dR = 0;  // offset of this channel's R peak
    uint16_t r_q1R = 0;
    uint8_t r_qR = 0;
    uint8_t r_RS = 0;
    uint16_t r_Rj = 0;
    int32_t r_Ta = 0;
    uint16_t r_RT = 0;
    uint16_t r_RT2 = 0;
    int16_t r_Ipq = 0;
    int16_t r_Ij = 0;
    bool r_STDetected = false;
    int16_t r_Aamp = 0; // ST value A
    int16_t r_Bamp = 0; // ST value B
    int16_t r_ABavg = 0;
    uint8_t r_NoLead_BaseCode = 0;
    int32_t r_Pa = 0;
    int32_t r_Ra = 0;
    int32_t r_qa = 0;
    int32_t r_Sa = 0;
    int32_t r_ja = 0;
    std::array<uint8_t, 3> r_Reserved{};
    bool operator==(const ThxBeatChannelPropRec&) const = default;
};
inline constexpr std::size_t cvBeatChannelPropRecSize = 54;

// A beat reference passed by value. rBeatBlockIndex -1 means "no beat".
struct ThxBeatRec {
    int32_t rR_TimeCount = 0;
    int32_t rBeatBlockIndex = -1;
    int32_t rBeatBlockEntry = 0;
    int16_t rRR = 0;
    uint8_t rBaseCode = 0;
    uint8_t rDetectChannelMap = 0;
    uint8_t rLeadChannel = 0;
    int16_t rPQ = -1; // lead channel's r_PQ
    int16_t rqR = 0;  // lead channel's r_qR
    int16_t rRj = 0;  // lead channel's r_Rj
    int16_t rdR = 0;  // lead channel's r_dR
    bool operator==(const ThxBeatRec&) const = default;
};

// In-memory header of an analysis tag.
struct ThxTEGRecord {
    uint16_t rMagic = u'$';
    uint8_t rType = 0;
    uint32_t rOffset = 0; // 0: at the caller's current stream position
    uint8_t rCompression = 0;
    uint8_t rReserved = 0;
};

// Beat sorts the detectors write and the user assigns.
inline constexpr uint8_t cvBeatArtifact = 0;
inline constexpr uint8_t cvBeatUndetected = 1;
inline constexpr uint8_t cvBeatNormal = 2;
inline constexpr uint8_t cvBeatVentricular = 3;
inline constexpr uint8_t cvBeatNoSignal = 4;
inline constexpr uint8_t cvBeatSupraventricular = 5;

// Display letter of a beat sort for beat marks: "a", "u", "n", "V", "x",
// "s", "p", blank for 8-10, "e" for 240, "?" otherwise.
char BeatCodeLetter(uint8_t aBaseCode);
// Default (English) name of a beat sort; empty for sorts without a name.
std::string BeatCodeName(uint8_t aBaseCode);

} // namespace corvena
