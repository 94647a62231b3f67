// The XMMF binary stream: header, name table, then the element forest with
// every name as a 16-bit index and every value as its raw typed bytes.
#include <cstring>

#include "util/TextCodec.h"
#include "xml/XMMF.h"

namespace corvena {

namespace {
constexpr char kMagic[4] = {'X', 'M', 'M', 'F'};
constexpr uint16_t kVersion = 1;
const char* const kTruncated = "Unexpected end of XMMF stream";
const char* const kTrailing = "Unexpected data after the end of XMMF stream";

inline bool IsCounted(uint8_t aType) { return aType == pxtNone || aType == pxtHexString; }

// Walks the whole stream once without building anything, so that a short
// or inconsistent stream is refused before the document changes and no
// count is trusted for an allocation before its bytes are known to exist.
// Returns the stream's length.
std::size_t CheckXmmf(std::span<const uint8_t> aBytes) {
    if (aBytes.size() < 4 || std::memcmp(aBytes.data(), kMagic, 4) != 0)
        throw EcvError("No correct XMMF file found");
    LeReader r(aBytes, kTruncated);
    r.Skip(4);
    if (r.U16() != kVersion) throw EcvError("No support XMMF version");
    for (uint16_t n = r.U16(); n > 0; --n) r.Skip(r.U16());
    std::vector<uint16_t> remaining{r.U16()};
    while (!remaining.empty()) {
        if (remaining.back() == 0) {
            remaining.pop_back();
            continue;
        }
        --remaining.back();
        r.Skip(2);
        for (uint16_t p = r.U16(); p > 0; --p) {
            r.Skip(2);
            uint8_t type = r.U8();
            r.Skip(IsCounted(type) ? r.U16() : PXTypeWidth(type));
        }
        if (uint16_t c = r.U16()) remaining.push_back(c);
    }
    return r.Position();
}

inline void Put16(uint8_t*& p, std::size_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p += 2;
}

[[noreturn]] void ThrowTooMany(const char* aWhat) {
    throw EcvError(std::string("Too many ") + aWhat + " for the XMMF stream (more than 65535)");
}
} // namespace

class XmmfReader {
public:
    // aBytes has passed CheckXmmf, so the reads below cannot run short.
    static void Build(TXmlObject& aDoc, std::span<const uint8_t> aBytes) {
        LeReader r(aBytes, kTruncated);
        r.Skip(6);
        uint16_t n = r.U16();
        // Names index the stream's own table. Into an empty table they are
        // appended as they stand (duplicates too); into a used table they
        // are looked up, and the stream's indices translated.
        const bool fresh = aDoc.fConsts.empty();
        std::vector<uint16_t> map(n);
        for (uint16_t i = 0; i < n; ++i) {
            auto raw = r.Bytes(r.U16());
            std::string name = Cp1251ToUtf8({reinterpret_cast<const char*>(raw.data()), raw.size()});
            if (fresh) {
                map[i] = static_cast<uint16_t>(aDoc.fConsts.size());
                aDoc.fConsts.push_back(std::move(name));
                if (!aDoc.fConstIndex.emplace(std::string_view(aDoc.fConsts.back()), map[i]).second)
                    aDoc.fHasFoldDuplicates = true;
            } else {
                map[i] = aDoc.AddConst(name);
            }
        }
        auto nameOf = [&](uint16_t aIdx, uint16_t& aDocIdx) -> const std::string* {
            if (aIdx >= n) {
                aDocIdx = aIdx; // beyond the table: no name, the index kept as stored
                return nullptr;
            }
            aDocIdx = map[aIdx];
            return aDoc.ConstRef(aDocIdx);
        };

        struct Frame {
            TxmlTEGList* List;
            uint16_t Remaining;
        };
        std::vector<Frame> stack;
        uint16_t top = r.U16();
        aDoc.fTEGs.fList.reserve(aDoc.fTEGs.fList.size() + top);
        stack.push_back({&aDoc.fTEGs, top});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.Remaining == 0) {
                stack.pop_back();
                continue;
            }
            --f.Remaining;
            TxmlTEGList* list = f.List;
            uint16_t idx;
            const std::string* name = nameOf(r.U16(), idx);
            list->fList.push_back(std::make_unique<TxmlTEG>(list, name, idx));
            TxmlTEG* teg = list->fList.back().get();
            uint16_t pc = r.U16();
            auto& params = teg->Params().fList;
            params.reserve(pc);
            for (uint16_t k = 0; k < pc; ++k) {
                uint16_t pidx;
                const std::string* pname = nameOf(r.U16(), pidx);
                auto param = std::make_unique<TXmlParam>(pname, pidx);
                uint8_t type = r.U8();
                std::size_t count = IsCounted(type) ? r.U16() : PXTypeWidth(type);
                auto bytes = r.Bytes(count);
                param->FParType = type;
                param->Fbuff.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                params.push_back(std::move(param));
            }
            uint16_t cc = r.U16();
            if (cc) {
                teg->SubTEGs().fList.reserve(cc);
                stack.push_back({&teg->SubTEGs(), cc}); // f is not used after this
            }
        }
    }
};

class XmmfWriter {
public:
    static void Write(const TXmlObject& aDoc, LeWriter& aStrm) {
        if (aDoc.ConstCount() > 0xFFFF) ThrowTooMany("names");
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(aDoc.ConstCount()));
        std::size_t size = 4 + 2 + 2 + 2;
        for (int i = 0; i < aDoc.ConstCount(); ++i) {
            names.push_back(Utf8ToCp1251(aDoc.GetConst(i)));
            if (names.back().size() > 0xFFFF) throw EcvError("An XML name is longer than 65535 bytes");
            size += 2 + names.back().size();
        }
        // First pass: check every count fits its 16 bits and size the output exactly.
        if (aDoc.TEGs().Count() > 0xFFFF) ThrowTooMany("elements in one list");
        ForEach(aDoc, [&](const TxmlTEG& t) {
            if (t.Params().Count() > 0xFFFF) ThrowTooMany("attributes in one element");
            if (t.SubTEGs().Count() > 0xFFFF) ThrowTooMany("elements in one list");
            size += 6;
            for (const auto& p : t.Params()) size += 3 + (IsCounted(p->FParType) ? 2 : 0) + ValueSize(*p);
        });

        std::vector<uint8_t>& buf = aStrm.Buffer();
        std::size_t start = buf.size();
        buf.resize(start + size);
        uint8_t* out = buf.data() + start;
        std::memcpy(out, kMagic, 4);
        out += 4;
        Put16(out, kVersion);
        Put16(out, names.size());
        for (const auto& nm : names) {
            Put16(out, nm.size());
            std::memcpy(out, nm.data(), nm.size());
            out += nm.size();
        }
        Put16(out, static_cast<std::size_t>(aDoc.TEGs().Count()));
        ForEach(aDoc, [&](const TxmlTEG& t) {
            Put16(out, t.NameIndex());
            Put16(out, static_cast<std::size_t>(t.Params().Count()));
            for (const auto& p : t.Params()) {
                Put16(out, p->NameIndex());
                *out++ = p->FParType;
                std::size_t n = ValueSize(*p);
                if (IsCounted(p->FParType)) Put16(out, n);
                // A fixed-width value is written at exactly its width, so
                // the stream stays readable whatever Count was set to.
                std::size_t have = std::min(n, p->Fbuff.size());
                std::memcpy(out, p->Fbuff.data(), have);
                std::memset(out + have, 0, n - have);
                out += n;
            }
            Put16(out, static_cast<std::size_t>(t.SubTEGs().Count()));
        });
    }

private:
    static std::size_t ValueSize(const TXmlParam& p) {
        return IsCounted(p.FParType) ? p.Fbuff.size() : PXTypeWidth(p.FParType);
    }

    // Elements in stream order (each before its children), without recursion.
    template <class Fn>
    static void ForEach(const TXmlObject& aDoc, Fn&& aFn) {
        struct Frame {
            const TxmlTEGList* List;
            int Next;
        };
        std::vector<Frame> stack{{&aDoc.TEGs(), 0}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.Next >= f.List->Count()) {
                stack.pop_back();
                continue;
            }
            const TxmlTEG& t = *(*f.List)[f.Next++];
            aFn(t);
            if (t.SubTEGs().Count()) stack.push_back({&t.SubTEGs(), 0});
        }
    }
};

void TXmlObject::SaveToSream(LeWriter& aStrm) const { XmmfWriter::Write(*this, aStrm); }

void TXmlObject::LoadFromSream(LeReader& aStrm) {
    std::size_t start = aStrm.Position();
    auto rest = aStrm.Bytes(aStrm.Remaining());
    aStrm.Seek(start);
    std::size_t length = CheckXmmf(rest);
    XmmfReader::Build(*this, rest.first(length));
    aStrm.Seek(start + length);
}

std::vector<uint8_t> TXmlObject::SaveToBytes() const {
    LeWriter w;
    SaveToSream(w);
    return std::move(w.Buffer());
}

void TXmlObject::LoadFromBytes(std::span<const uint8_t> aBytes) {
    // A whole file or buffer holds exactly one document: anything after it
    // means the file is not what it claims to be.
    const std::size_t length = CheckXmmf(aBytes);
    if (length != aBytes.size()) throw EcvError(kTrailing);
    XmmfReader::Build(*this, aBytes);
}

} // namespace corvena
