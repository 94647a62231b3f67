/*
 * Decodes PhysioNet MIT-format annotation files and maps annotation codes to and from their
 * mnemonics. DecodeWfdbAnnotations reads 16-bit words in order. An ordinary word adds its 10-bit
 * step to a running sample time and appends an annotation. Pseudo-annotation words either shift
 * the time (SKIP) or patch the most recently appended annotation (NUM, SUB, CHN, AUX). NUM and CHN
 * values also carry into every later annotation, while SUB and AUX apply only to the current one.
 */
#include "ecg/WfdbAnnotations.h"

#include <array>

#include "util/ByteStream.h"
#include "util/FileIO.h"
#include "util/cvError.h"

namespace corvena {

namespace {

// PhysioNet's mnemonics (ecgcodes.h), index = code; empty entries have none.
constexpr std::array<const char*, 42> kSymbols = {
    " ", "N", "L", "R", "a", "V", "F", "J", "A", "S", "E", "j", "/", "Q", "~", "",  "|", "", "s", "T", "*",
    "D", "\"", "=", "p", "B", "^", "t", "+", "u", "?", "!", "[", "]", "e", "n", "@", "x", "f", "(", ")", "r"};

// Pseudo-annotation types in the upper 6 bits of a word.
constexpr int kSkip = 59;
constexpr int kNum = 60;
constexpr int kSub = 61;
constexpr int kChn = 62;
constexpr int kAux = 63;

} // namespace

std::string WfdbCodeSymbol(int aCode) {
    // Codes outside the table, or with an empty entry, fall back to the bracketed form; e.g. 45
    // gives "[45]".
    if (aCode >= 0 && aCode < static_cast<int>(kSymbols.size()) && kSymbols[static_cast<std::size_t>(aCode)][0] != '\0')
        return kSymbols[static_cast<std::size_t>(aCode)];
    std::string s = "[";
    s += std::to_string(aCode);
    s += ']';
    return s;
}

int WfdbSymbolCode(const std::string& aSymbol) {
    // The search starts at 1, so code 0 is never returned; the first matching index wins.
    for (std::size_t i = 1; i < kSymbols.size(); ++i)
        if (aSymbol == kSymbols[i]) return static_cast<int>(i);
    return -1;
}

bool IsBeatCode(int aCode) {
    return (aCode >= 1 && aCode <= 13) || aCode == 25 || aCode == 30 || aCode == 34 || aCode == 35 || aCode == 38 ||
           aCode == 41;
}

std::vector<WfdbAnnotation> DecodeWfdbAnnotations(std::span<const uint8_t> aBytes) {
    std::vector<WfdbAnnotation> out;
    LeReader r(aBytes, "WFDB annotation file: unexpected end of data");
    int64_t time = 0;
    int num = 0, chan = 0; // these two carry over to later annotations
    // Before the first real annotation, NUM and CHN still update the carried values, but SUB and
    // AUX text are dropped.
    bool haveCurrent = false;
    // A trailing odd byte cannot hold a word; the file ends there.
    while (r.Remaining() >= 2) {
        const uint16_t word = r.U16();
        const int type = word >> 10;
        const int value = word & 0x3FF;
        // Only the all-zero word stops decoding; type 0 with a non-zero step still becomes an
        // annotation with code 0.
        if (word == 0) break; // end of file
        switch (type) {
        case kSkip: {
            // A 32-bit interval follows as two words, high word first.
            const uint32_t high = r.U16();
            const uint32_t low = r.U16();
            // The cast makes the interval signed, so a SKIP can move time backwards; e.g. high
            // 0xFFFF and low 0xFFFF give -1.
            time += static_cast<int32_t>((high << 16) | low);
            break;
        }
        case kNum:
            num = value;
            if (haveCurrent) out.back().Num = num;
            break;
        case kSub:
            if (haveCurrent) out.back().SubType = value;
            break;
        case kChn:
            chan = value;
            if (haveCurrent) out.back().Chan = chan;
            break;
        case kAux: {
            auto text = r.Bytes(static_cast<std::size_t>(value));
            // The pad byte is skipped only if present, so a file that ends right after odd-length
            // text still decodes.
            if (value % 2 != 0 && r.Remaining() > 0) r.Skip(1); // padded to whole words
            if (haveCurrent) {
                std::string aux(text.begin(), text.end());
                // Some writers count a terminating null.
                while (!aux.empty() && aux.back() == '\0') aux.pop_back();
                out.back().Aux = std::move(aux);
            }
            break;
        }
        // Every type below 59 is an ordinary annotation whose code is the type itself, stamped
        // with the sum of all steps so far.
        default: {
            time += value;
            WfdbAnnotation a;
            a.Sample = time;
            a.Code = type;
            a.Symbol = WfdbCodeSymbol(type);
            a.Num = num;
            a.Chan = chan;
            out.push_back(std::move(a));
            haveCurrent = true;
            break;
        }
        }
    }
    return out;
}

std::vector<WfdbAnnotation> ReadWfdbAnnotations(const std::filesystem::path& aPath) {
    return DecodeWfdbAnnotations(ReadFileBytes(aPath));
}

}  // namespace corvena
