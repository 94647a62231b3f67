// Documents on disk: ".xml" files are text, anything else the binary stream.
#include <system_error>

#include "util/FileIO.h"
#include "util/TextCodec.h"
#include "xml/XMMF.h"

namespace corvena {

namespace {
// Text files carry their encoding in a byte-order mark; without one they
// are Windows-1251, the code page the writer uses.
std::string DecodeTextFile(const std::vector<uint8_t>& aBytes) {
    std::string_view raw(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
    if (raw.starts_with("\xEF\xBB\xBF")) {
        raw.remove_prefix(3);
        return Utf16ToUtf8(Utf8ToUtf16(raw)); // keeps only valid UTF-8
    }
    bool le = raw.starts_with("\xFF\xFE"), be = raw.starts_with("\xFE\xFF");
    if (le || be) {
        raw.remove_prefix(2);
        std::u16string units(raw.size() / 2, u'\0');
        for (std::size_t k = 0; k < units.size(); ++k) {
            auto a = static_cast<uint8_t>(raw[2 * k]), b = static_cast<uint8_t>(raw[2 * k + 1]);
            units[k] = static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
        }
        return Utf16ToUtf8(units);
    }
    return Cp1251ToUtf8(raw);
}
} // namespace

bool TXmlObject::LoadFromFile(const std::filesystem::path& aFileName) {
    std::error_code ec;
    if (!std::filesystem::exists(aFileName, ec)) return false;
    Clear();
    fCurrentTEG = nullptr;
    fFilename = aFileName;
    std::vector<uint8_t> bytes = ReadFileBytes(aFileName);
    if (EqualsIgnoreCaseAscii(aFileName.extension().string(), ".xml")) {
        LoadFromText(DecodeTextFile(bytes));
    } else {
        LoadFromBytes(bytes);
    }
    fModified = false;
    return true;
}

void TXmlObject::SaveToFile(const std::filesystem::path& aFileName, unsigned aMode) {
    std::vector<std::string> lines;
    SaveToStrings(lines);
    std::string out;
    for (const auto& l : lines) {
        out.append(Utf8ToCp1251(l));
        out.append("\r\n");
    }
    WriteFileAtomic(aFileName, out, aMode);
}

void TXmlObject::SaveToXmmfFile(const std::filesystem::path& aFileName, unsigned aMode) const {
    WriteFileAtomic(aFileName, SaveToBytes(), aMode);
}

} // namespace corvena
