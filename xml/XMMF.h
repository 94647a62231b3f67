#pragma once
// The system's small XML document model: a tree of elements (TxmlTEG) with
// typed attributes (TXmlParam) and no character data, kept either as
// line-oriented Windows-1251 text or as the compact XMMF binary stream.
// Every element and attribute name of a document is interned in the
// document's name table, so both can be addressed by a 16-bit NameIndex.
//
//   TXmlObject doc;
//   TxmlTEG* rec = doc.TEGs().AddTEG("Rec");
//   rec->AddParam("Name", "text");                        // text, replaces a same-named one
//   uint16_t iNo = doc.AddConst("RecNo");                 // register a name once...
//   rec->AddParam(iNo)->SetAsCardinal(0xFFFFFFF0u);       // ...then append typed values by index
//   rec->ParamByName("RecNo");                            // "4294967280"
//   doc.SaveToFile("a.xml");  doc.SaveToXmmfFile("a.xmmf");  doc.LoadFromFile("a.xmmf");
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/ByteStream.h"
#include "util/DateTime.h"
#include "util/cvError.h"
#include "xml/XmlNameFold.h"

namespace corvena {

class TXmlObject;
class TxmlTEG;
class TxmlTEGList;

// How an attribute's value bytes are read. Codes are stored in XMMF.
enum TPXType : uint8_t {
    pxtNone = 0,      // text: UTF-16LE code units, Count = 2 x length
    pxtWord = 1,      // uint16
    pxtBool = 2,      // one byte, nonzero = true
    pxtDateTime = 3,  // IEEE double, days since 1899-12-30
    pxtSingle = 4,    // IEEE single
    pxtByte = 5,      // uint8
    pxtCardinal = 6,  // uint32
    pxtShortInt = 7,  // int8
    pxtHexString = 8, // raw bytes, shown as hexadecimal text
};

// Byte width a type implies in the binary stream; 0 for the two counted
// types (pxtNone, pxtHexString). Unknown codes are one byte wide.
std::size_t PXTypeWidth(uint8_t aType);

// The longest text an attribute can hold: its byte count is 16 bits.
inline constexpr std::size_t kMaxXmlTextLength = 32767;
// The name table and every list are addressed by 16-bit indices and counts.
inline constexpr std::size_t kMaxXmlNames = 65535;

// Date/time format record an attribute exposes; nothing reads it.
struct TXmlFormatSettings {
    char DateSeparator = '.';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongDateFormat = "dd.mm.yyyy";
    std::string ShortTimeFormat = "hh:mm";
    std::string LongTimeFormat = "hh:mm";
};

// Escapes an attribute value for XML text (outer spaces, & < > " ').
std::string XmlEscapeValue(std::string_view aValue);
// Decodes the entities the writer produces and "&#x...;" references.
// Throws EcvError on an empty or non-hexadecimal "&#x" run.
std::string XmlDecodeEntities(std::string_view aText);
// Integer text as the attribute accessors read it: optional leading spaces
// and sign, decimal, or hexadecimal after "$", "x" or "0x". Returns false
// when the text is not such a number or leaves the 32-bit range.
bool TryParseXmlInteger(std::string_view aText, int32_t& aValue);
// Throws the list's out-of-range error.
[[noreturn]] void ThrowXmlListIndex(int aIndex);

// One attribute: a name and a typed byte buffer.
class TXmlParam {
public:
    // An attribute outside any document keeps its own name; NameIndex 0.
    explicit TXmlParam(std::string_view aName);
    // An attribute of a document points at the table's spelling (nullptr
    // when the index is beyond the table: the name is then empty).
    TXmlParam(const std::string* aTableName, uint16_t aNameIndex);
    TXmlParam(const TXmlParam&) = delete;
    TXmlParam& operator=(const TXmlParam&) = delete;

    const std::string& Name() const;
    uint16_t NameIndex() const { return FNameIndex; }
    TPXType ParType() const { return static_cast<TPXType>(FParType); }
    // Raw type code as stored (codes above 8 survive a load/save).
    uint8_t ParTypeCode() const { return FParType; }

    // The value as text, by type (dates as "dd.mm.yyyy hh:mm:ss", the time
    // left out at exactly midnight). Never throws: failures give "".
    std::string Value() const;
    // Stores text (type pxtNone). Throws EcvError beyond kMaxXmlTextLength.
    void SetValue(std::string_view aUtf8);
    // The same from/to UTF-16 code units, as the buffer holds them.
    std::u16string ValueUtf16() const;
    void SetValueUtf16(std::u16string_view aText);

    // Upper-case hex of the bytes for pxtHexString, else Value().
    std::string HexString() const;
    // Type pxtHexString; odd length is padded with a leading "0". Throws
    // EcvError on a pair that is not hexadecimal.
    void SetHexString(std::string_view aHex);

    // Stored double for pxtDateTime, else Value() parsed; 0 when unparsable.
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime aValue);

    // Stored byte for pxtBool, else Value() is "1" or "true".
    bool AsBool() const;
    void SetAsBool(bool aValue);

    // Typed: the value bytes (at most four) zero-extended; text: parsed,
    // 0 when unparsable. aType is not consulted (kept for the callers).
    int32_t GetAsInteger(TPXType aType = pxtNone) const;
    // Sets the type, sizes the buffer to its width and stores the low bytes
    // of aValue little-endian (int64 so that full Cardinal values pass).
    void SetAsInteger(TPXType aType, int64_t aValue);
    // Unsigned reading for Cardinal values (RecNo, RegNo): the bytes
    // zero-extended, or the text parsed as 0..4294967295; 0 otherwise.
    uint32_t GetAsCardinal() const;
    void SetAsCardinal(uint32_t aValue) { SetAsInteger(pxtCardinal, aValue); }
    void SetAsWord(uint16_t aValue) { SetAsInteger(pxtWord, aValue); }
    void SetAsByte(uint8_t aValue) { SetAsInteger(pxtByte, aValue); }
    float AsSingle() const;
    void SetAsSingle(float aValue);

    // name="escaped value", as written in XML text.
    std::string ParamStr() const;

    // Number of value bytes. SetCount resizes (new bytes are zero) and keeps the type.
    uint16_t Count() const { return static_cast<uint16_t>(Fbuff.size()); }
    void SetCount(uint16_t aCount);
    std::span<const uint8_t> Bytes() const {
        return {reinterpret_cast<const uint8_t*>(Fbuff.data()), Fbuff.size()};
    }
    // Stores raw value bytes of any type code (the binary reader's way in).
    void SetBytes(uint8_t aTypeCode, std::span<const uint8_t> aBytes);

    static const TXmlFormatSettings& Formats();

private:
    friend class TXmlParamList;
    friend class TxmlTEG;
    friend class XmmfReader;
    friend class XmmfWriter;
    const std::string* fName;               // table spelling, or fOwnName
    std::unique_ptr<std::string> fOwnName;  // only outside a document
    std::string Fbuff;                      // value bytes (short ones stay inline)
    uint16_t FNameIndex = 0;
    uint8_t FParType = pxtNone;
};

// The attributes of one element, in order; owns them.
class TXmlParamList {
public:
    explicit TXmlParamList(TXmlObject* aParentXml = nullptr) : FParentXml(aParentXml) {}
    TXmlParamList(const TXmlParamList&) = delete;
    TXmlParamList& operator=(const TXmlParamList&) = delete;

    // Always appends. In a document the name is interned first.
    TXmlParam* Add(std::string_view aParName);
    TXmlParam* Add(uint16_t aNameIndex);
    TXmlParam* Add(std::string_view aParName, std::string_view aParVal);

    // First attribute whose name equals the text exactly, or nullptr.
    TXmlParam* SearchByName(std::string_view aParName) const;
    TXmlParam* SearchByNameIndex(uint16_t aNameIndex) const;

    void Clear() { fList.clear(); }
    void Reserve(std::size_t n) { fList.reserve(n); }
    TXmlParam* Items(int aIndex) const {
        if (aIndex < 0 || aIndex >= Count()) ThrowXmlListIndex(aIndex);
        return fList[static_cast<std::size_t>(aIndex)].get();
    }
    TXmlParam* operator[](int aIndex) const { return Items(aIndex); }
    int Count() const { return static_cast<int>(fList.size()); }
    TXmlObject* ParentXml() const { return FParentXml; }

    auto begin() const { return fList.begin(); }
    auto end() const { return fList.end(); }

private:
    friend class XmmfReader;
    std::vector<std::unique_ptr<TXmlParam>> fList;
    TXmlObject* FParentXml;
};

// An ordered list of elements; owns them and their subtrees.
class TxmlTEGList {
public:
    TxmlTEGList(TxmlTEG* aParentTEG, TXmlObject* aParentXml) : fParentTEG(aParentTEG), FParentXml(aParentXml) {}
    TxmlTEGList(const TxmlTEGList&) = delete;
    TxmlTEGList& operator=(const TxmlTEGList&) = delete;
    ~TxmlTEGList() { Clear(); }

    // Always appends. In a document the name is interned first.
    TxmlTEG* AddTEG(std::string_view aName);
    // Named by the table entry at the index (empty beyond the table).
    TxmlTEG* AddTEG(uint16_t aConstIndex);

    // First element whose name equals the text exactly, or nullptr.
    TxmlTEG* SearchByName(std::string_view aName) const;
    TxmlTEG* SearchByNameIndex(uint16_t aNameIndex) const;
    int IndexOf(const TxmlTEG* aTeg) const;
    bool Swap(int ind1, int ind2);
    // Removes the element at the position and destroys it with its subtree.
    void DeleteObject(int aIndex);
    // Removes and destroys, in one pass, every element the predicate picks
    // (many deletions from a long list stay linear). Returns how many.
    int DeleteIf(const std::function<bool(const TxmlTEG&)>& aPick);
    // Destroys every element; deep trees are taken apart without recursion.
    void Clear();
    void Reserve(std::size_t n) { fList.reserve(n); }

    TxmlTEG* Items(int aIndex) const {
        if (aIndex < 0 || aIndex >= Count()) ThrowXmlListIndex(aIndex);
        return fList[static_cast<std::size_t>(aIndex)].get();
    }
    TxmlTEG* operator[](int aIndex) const { return Items(aIndex); }
    int Count() const { return static_cast<int>(fList.size()); }
    TxmlTEG* ParentTEG() const { return fParentTEG; }
    TXmlObject* ParentXml() const { return FParentXml; }

    auto begin() const { return fList.begin(); }
    auto end() const { return fList.end(); }

private:
    friend class TxmlTEG;
    friend class XmmfReader;
    std::vector<std::unique_ptr<TxmlTEG>> fList;
    TxmlTEG* fParentTEG;
    TXmlObject* FParentXml;
};

// One element: a name, attributes and children.
class TxmlTEG {
public:
    // Takes the document from aParent but does not insert itself: the
    // list's AddTEG does that. aName is kept only outside a document.
    TxmlTEG(TxmlTEGList* aParent, std::string_view aName);
    TxmlTEG(TxmlTEGList* aParent, const std::string* aTableName, uint16_t aNameIndex);
    TxmlTEG(const TxmlTEG&) = delete;
    TxmlTEG& operator=(const TxmlTEG&) = delete;

    // Replaces the Value of the attribute of that exact name, or appends one.
    TXmlParam* AddParam(std::string_view aParName, std::string_view aParVal);
    // Always appends an attribute named by the table index.
    TXmlParam* AddParam(uint16_t aConstIndex);

    // Value of the attribute, or the default when there is none.
    std::string ParamByNameEx(std::string_view aParName, std::string_view aDefValue) const;
    std::string ParamByName(std::string_view aParName) const { return ParamByNameEx(aParName, {}); }
    // Value as an integer (see TryParseXmlInteger), or the default when
    // there is no such attribute. Throws EcvError on a non-numeric value.
    int32_t IntParamByNameEx(std::string_view aParName, int32_t aDefValue) const;
    int32_t IntParamByName(std::string_view aParName) const { return IntParamByNameEx(aParName, 0); }
    int32_t HexParamByNameEx(std::string_view aParName, int32_t aDefValue) const {
        return IntParamByNameEx(aParName, aDefValue);
    }

    // The element owning the list this one is in; nullptr at the top level.
    TxmlTEG* ParentTEG() const { return fParent ? fParent->ParentTEG() : nullptr; }
    TxmlTEGList* ParentList() const { return fParent; }
    TXmlObject* ParentXml() const { return FParentXml; }
    const std::string& Name() const;
    uint16_t NameIndex() const { return FNameIndex; }
    TxmlTEGList& SubTEGs() { return fSubTEGs; }
    const TxmlTEGList& SubTEGs() const { return fSubTEGs; }
    TXmlParamList& Params() { return fParams; }
    const TXmlParamList& Params() const { return fParams; }
    // Free for the user (wide enough for a pointer); never stored.
    uintptr_t Data() const { return fData; }
    void SetData(uintptr_t aData) { fData = aData; }

private:
    friend class TxmlTEGList;
    const std::string* fName;
    std::unique_ptr<std::string> fOwnName;
    TxmlTEGList* fParent;
    TxmlTEGList fSubTEGs;
    TXmlParamList fParams;
    uintptr_t fData = 0;
    TXmlObject* FParentXml;
    uint16_t FNameIndex = 0;
};

// A document: the top-level elements and the name table.
class TXmlObject {
public:
    TXmlObject();
    ~TXmlObject();
    TXmlObject(const TXmlObject&) = delete;
    TXmlObject& operator=(const TXmlObject&) = delete;

    // Empties the tree, unsets the cursor, clears Modified; keeps the names.
    void Clear();

    // Index of the name (case-insensitive; the first spelling wins), the
    // name being appended when new. Throws EcvError when the table is full.
    uint16_t AddConst(std::string_view aConst);
    // Index or -1, case-insensitive.
    int GetIndexOfConst(std::string_view aConst) const;
    // The table entry, or "" beyond the table.
    const std::string& GetConst(int aIndex) const;
    int ConstCount() const { return static_cast<int>(fConsts.size()); }
    // Stable pointer to a table entry, nullptr beyond the table.
    const std::string* ConstRef(int aIndex) const;

    TxmlTEGList& TEGs() { return fTEGs; }
    const TxmlTEGList& TEGs() const { return fTEGs; }
    // First top-level element whose name contains no "?"; nullptr if none.
    TxmlTEG* RootTEG() const;
    TxmlTEG* CurrentTEG() const { return fCurrentTEG; }
    bool Modified() const { return fModified; }
    void SetModified(bool aValue) { fModified = aValue; }
    const std::filesystem::path& Filename() const { return fFilename; }

    // Text form. Lines are UTF-8 in memory. LoadFromStrings replaces the
    // tree; SaveToStrings appends lines (a declaration goes to position 0).
    bool LoadFromStrings(const std::vector<std::string>& aStrings);
    void SaveToStrings(std::vector<std::string>& aStrings);
    // The same over one UTF-8 text; line breaks are CR LF, LF or CR.
    bool LoadFromText(std::string_view aUtf8Text);
    // The lines joined, each ended by CR LF (UTF-8).
    std::string SaveToText();

    // False (and no change) when the file is missing. ".xml" (any case) is
    // read as text (UTF-8/UTF-16 by byte-order mark, else Windows-1251),
    // anything else as an XMMF stream. Clears Modified.
    bool LoadFromFile(const std::filesystem::path& aFileName);
    // Always text: Windows-1251, CR LF, no byte-order mark; the file is
    // replaced atomically, created with aMode.
    void SaveToFile(const std::filesystem::path& aFileName, unsigned aMode = 0644);

    // XMMF binary stream at the stream's current position. Loading appends
    // to the tree; the whole stream is checked before anything is added.
    void SaveToSream(LeWriter& aStrm) const;
    // The stream written to a file, replaced atomically (the database's way).
    void SaveToXmmfFile(const std::filesystem::path& aFileName, unsigned aMode = 0644) const;
    void LoadFromSream(LeReader& aStrm);
    std::vector<uint8_t> SaveToBytes() const;
    void LoadFromBytes(std::span<const uint8_t> aBytes);

private:
    friend class TxmlTEG;
    friend class TxmlTEGList;
    friend class TXmlParamList;
    friend class XmlTextReader;
    friend class XmmfReader;

    TxmlTEGList fTEGs;
    TxmlTEG* fCurrentTEG = nullptr;
    std::filesystem::path fFilename;
    bool fModified = false;
    std::deque<std::string> fConsts;  // deque: entries never move, items point at them
    // Case-insensitive name -> first index; keys view fConsts.
    std::unordered_map<std::string_view, uint16_t, TXmlNameFoldHash, TXmlNameFoldEqual> fConstIndex;
    // Set once a stream appended a name equal (case aside) to an earlier one;
    // until then an exact name always has exactly one index.
    bool fHasFoldDuplicates = false;
};

} // namespace corvena
