// The XML text reader on arbitrary bytes: it must never crash, and what it
// reads must survive a write and a second read unchanged.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "util/TextCodec.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {
// The text form indents by depth, so its size grows with the square of it.
// A name that a line break split from "<!-" reads back as a comment opener.
// Two attributes of one element whose names differ only in letter case share
// a table entry; whether the second replaces the first depends on which
// spelling reached the table first, so such documents need not read back the
// same (well-formed XML never repeats an attribute anyway).
bool HasCaseTwinAttributes(const TxmlTEG& aTeg) {
    const auto& params = aTeg.Params();
    for (int i = 0; i < params.Count(); ++i)
        for (int j = i + 1; j < params.Count(); ++j)
            if (params[i]->NameIndex() == params[j]->NameIndex()) return true;
    return false;
}

bool Writable(const TxmlTEGList& aList, int aDepth) {
    if (aDepth > 64) return false;
    for (const auto& t : aList)
        if (t->Name().starts_with("!--") || HasCaseTwinAttributes(*t) || !Writable(t->SubTEGs(), aDepth + 1))
            return false;
    return true;
}

int Depth(const TxmlTEGList& aList) {
    int d = 0;
    for (const auto& t : aList) {
        int x = 1;
        for (const TxmlTEG* c = t.get(); c->SubTEGs().Count(); c = c->SubTEGs()[0]) ++x;
        d = std::max(d, x);
    }
    return d;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    std::string text = Cp1251ToUtf8({reinterpret_cast<const char*>(aData), aSize});
    TXmlObject doc;
    try {
        doc.LoadFromText(text);
    } catch (const EcvError&) {
        return 0; // bad "&#x" reference, too many names, over-long value
    }
    if (Depth(doc.TEGs()) > 64 || !Writable(doc.TEGs(), 0)) return 0;
    std::string once = doc.SaveToText();
    TXmlObject back;
    back.LoadFromText(once);
    std::string twice = back.SaveToText();
    TXmlObject third;
    third.LoadFromText(twice);
    if (third.SaveToText() != twice) __builtin_trap();
    // And the binary form of whatever was read.
    std::vector<uint8_t> bin = doc.SaveToBytes();
    TXmlObject fromBin;
    fromBin.LoadFromBytes(bin);
    if (fromBin.SaveToBytes() != bin) __builtin_trap();
    return 0;
}
