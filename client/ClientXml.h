#pragma once
// Typed attribute values as the client objects read and write them.
#include <cstdint>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "util/DateTime.h"
#include "xml/XMMF.h"

namespace corvena::clientxml {

// Readers: text replies carry every value as text, the database typed values;
// both read the same way.
inline std::string Text(const TXmlParam& p) { return p.Value(); }
inline int32_t Int(const TXmlParam& p) { return p.GetAsInteger(); }
inline uint32_t Cardinal(const TXmlParam& p) { return p.GetAsCardinal(); }
inline TDateTime Date(const TXmlParam& p) { return p.AsDateTime(); }
inline std::string Hex(const TXmlParam& p) { return p.HexString(); }

// Appends attribute number aField of a class's name list to an element:
// by table index inside a document, by name outside one.
class TAttrAppender {
public:
    TAttrAppender(TxmlTEG& aTEG, const std::vector<uint16_t>* aIndexes, std::span<const std::string_view> aNames)
        : fTEG(aTEG), fIndexes(aIndexes), fNames(aNames) {}
    TXmlParam* operator()(int aField) const {
        auto i = static_cast<std::size_t>(aField);
        return fIndexes ? fTEG.AddParam((*fIndexes)[i]) : fTEG.Params().Add(fNames[i]);
    }

private:
    TxmlTEG& fTEG;
    const std::vector<uint16_t>* fIndexes;
    std::span<const std::string_view> fNames;
};

// Writers of typed values into a fresh attribute.
inline void PutText(TXmlParam* p, std::string_view aValue) { p->SetValue(aValue); }
inline void PutByte(TXmlParam* p, int32_t aValue) { p->SetAsInteger(pxtByte, aValue); }
inline void PutWord(TXmlParam* p, int32_t aValue) { p->SetAsInteger(pxtWord, aValue); }
inline void PutCardinal(TXmlParam* p, uint32_t aValue) { p->SetAsInteger(pxtCardinal, aValue); }
inline void PutDate(TXmlParam* p, TDateTime aValue) { p->SetAsDateTime(aValue); }
// A GUID is stored as hex bytes when that reads back as the same text (an
// even number of upper-case hex digits); any other ID is kept as text, so
// that no ID changes between a reply and the database.
void PutHexId(TXmlParam* p, std::string_view aID);
bool IsStoredAsHex(std::string_view aID);

// The number of a kept text, for writing: decimal ("$" marks hex) or, with
// aHex, hexadecimal digits. Throws EcvError "'<text>' is not a valid integer
// value" for anything else or a value beyond 32 bits.
uint32_t NumberOfText(std::string_view aText, bool aHex);

// Kept forms of the numbers: nine decimal digits, eight upper-case hex digits.
std::string RegNoText(uint32_t aValue);
std::string RecNoText(uint32_t aValue);

} // namespace corvena::clientxml
