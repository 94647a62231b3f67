// Merges a text reply into a clinic twice, writes the clinic as the database
// does and reads it back: links, deletions and clean-ups under any input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/cvcClient.h"
#include "util/cvError.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {
const TxmlTEG* FindClient(const TxmlTEGList& aList, int aDepth) {
    for (const auto& e : aList) {
        if (e->Name() == "Client") return e.get();
        if (aDepth < 2)
            if (const TxmlTEG* c = FindClient(e->SubTEGs(), aDepth + 1)) return c;
    }
    return nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    try {
        TXmlObject reply;
        reply.LoadFromText(std::string_view(reinterpret_cast<const char*>(aData), aSize));
        const TxmlTEG* client = FindClient(reply.TEGs(), 0);
        if (!client) return 0;
        TClientObject cl("C");
        cl.LoadFromXML(*client);
        cl.LoadFromXML(*client);
        TListRow row;
        for (const auto& r : cl.Recs()) r->UpdateItem(row);
        for (const auto& r : cl.Regs()) (void)r->PatientIndex();
        (void)cl.NewRecCount();

        TXmlObject db;
        cl.SaveToXML(*db.TEGs().AddTEG("Client"));
        TXmlObject back;
        back.LoadFromBytes(db.SaveToBytes());
        TClientObject again("C");
        again.LoadFromXML(*back.RootTEG());
    } catch (const EcvError&) {
        // Bad entities and numbers that are no numbers are reported errors.
    }
    return 0;
}
