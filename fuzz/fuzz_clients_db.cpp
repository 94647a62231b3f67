// Reads a local database (XMMF) and every clinic in it, as the client does
// at start, then writes each clinic back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "client/cvcClient.h"
#include "util/cvError.h"
#include "xml/XMMF.h"

using namespace corvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    try {
        TXmlObject db;
        db.LoadFromBytes(std::span<const uint8_t>(aData, aSize));
        const TxmlTEG* clients = db.RootTEG();
        if (!clients) return 0;
        for (const auto& c : clients->SubTEGs()) {
            TClientObject cl(c->ParamByName("ID"));
            cl.LoadFromXML(*c);
            TXmlObject out;
            cl.SaveToXML(*out.TEGs().AddTEG("Client"));
        }
    } catch (const EcvError&) {
        // Truncated or foreign streams and unwritable numbers are reported errors.
    }
    return 0;
}
