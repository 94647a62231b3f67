// The XMMF reader on arbitrary bytes: it either refuses the stream or
// reads a document that writes back to a stream it reads the same way.
#include <cstddef>
#include <cstdint>

#include "xml/XMMF.h"

using namespace corvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    TXmlObject doc;
    try {
        doc.LoadFromBytes({aData, aSize});
    } catch (const EcvError&) {
        if (doc.TEGs().Count() != 0 || doc.ConstCount() != 0) __builtin_trap(); // refused before building
        return 0;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = doc.SaveToBytes();
    } catch (const EcvError&) {
        return 0; // a name longer than a count can say after Windows-1251 conversion
    }
    TXmlObject back;
    back.LoadFromBytes(bytes);
    if (back.SaveToBytes() != bytes) __builtin_trap();
    // Every value reads as text without failing.
    for (const auto& t : back.TEGs())
        for (const auto& p : t->Params()) (void)p->ParamStr();
    return 0;
}
