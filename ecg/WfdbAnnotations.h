#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace corvena {

// One annotation of a PhysioNet MIT-format annotation file (".atr", ".q1c", ...).
struct WfdbAnnotation {
    int64_t Sample = 0;   // frame number in the record
    int Code = 0;         // annotation code (1 = N, 5 = V, ...)
    std::string Symbol;   // its mnemonic ("N", "V", "(", ...)
    int SubType = 0;
    int Chan = 0;
    int Num = 0;
    std::string Aux;      // auxiliary text (rhythm names like "(AFIB"), may be empty
};

// Mnemonic of an annotation code as PhysioNet prints it; codes without one
// give "[n]".
std::string WfdbCodeSymbol(int aCode);
// Code of a mnemonic, or -1.
int WfdbSymbolCode(const std::string& aSymbol);
// Whether the code marks a heart beat (1-13, 25, 30, 34, 35, 38, 41); the
// others are rhythm changes, wave marks, noise and comments.
bool IsBeatCode(int aCode);

// Decodes the 16-bit words of an annotation file: 6-bit type and 10-bit time
// step, with the SKIP, NUM, SUB, CHN and AUX pseudo-annotations. Throws
// EcvError on a file cut short inside a SKIP or AUX.
std::vector<WfdbAnnotation> DecodeWfdbAnnotations(std::span<const uint8_t> aBytes);
std::vector<WfdbAnnotation> ReadWfdbAnnotations(const std::filesystem::path& aPath);

} // namespace corvena
