// Service replies as the session reads them: encoding detection and line
// splitting, the XML reader, the sign-in and version reading, and the merge
// of a "Client" reply into a clinic tree (then written back out).
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/cvcClient.h"
#include "server/cvcServ.h"
#include "util/cvError.h"
#include "xml/XMMF.h"

using namespace corvena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    std::string body(reinterpret_cast<const char*>(aData), aSize);
    TXmlObject reply;
    try {
        reply.LoadFromStrings(ReplyLines(body));
    } catch (const EcvError&) {
        return 0;
    }
    TAccountReply account;
    account.AvailableVersion = "1.0.0.0";
    try {
        ReadAccountReply(reply, "1.0.0.0", account);
    } catch (const EcvError&) {
    }
    TxmlTEG* auth = reply.TEGs().SearchByName("Auth");
    if (!auth) return 0;
    if (TxmlTEG* version = auth->SubTEGs().SearchByName("CVClient")) {
        std::string available = "1.0.0.0", path;
        try {
            CheckVersionElement(*version, "1.0.0.0", available, path);
        } catch (const EcvError&) {
        }
    }
    if (TxmlTEG* client = auth->SubTEGs().SearchByName("Client")) {
        try {
            TClientObject clinic("C0FFEE");
            clinic.LoadFromXML(*client);
            TXmlObject db;
            TxmlTEG* stored = db.TEGs().AddTEG("Client");
            clinic.SaveToXML(*stored);
            TClientObject again("C0FFEE");
            again.LoadFromXML(*stored);
        } catch (const EcvError&) {
        }
    }
    return 0;
}
