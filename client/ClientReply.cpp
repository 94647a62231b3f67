/*
 * Locates the clinic element in a parsed reply, either as the root or as a direct child found by
 * SearchByName, and merges it into the clinic.
 */
#include "client/ClientReply.h"

#include "xml/XMMF.h"

namespace corvena {

const TxmlTEG* FindClientElement(const TXmlObject& aReply) {
    const TxmlTEG* root = aReply.RootTEG();
    if (!root) return nullptr;
    if (root->Name() == TClientObject::kElementName) return root;
    return root->SubTEGs().SearchByName(TClientObject::kElementName);
}

bool MergeClientReply(TClientObject& aClient, const TXmlObject& aReply) {
    const TxmlTEG* e = FindClientElement(aReply);
    if (!e) return false;
    aClient.LoadFromXML(*e);
    return true;
}

} // namespace corvena
