#pragma once
#include "client/cvcClient.h"

namespace corvena {

// The "Client" element of a "gq_client" reply: the root element itself or
// one of its children ("Auth" / "Client"); null when the reply has none.
const TxmlTEG* FindClientElement(const TXmlObject& aReply);

// Merges a parsed "gq_client" reply into the clinic (TClientObject::
// LoadFromXML). False, with the tree untouched, when the reply has no
// "Client" element: the caller reports "Update error.".
bool MergeClientReply(TClientObject& aClient, const TXmlObject& aReply);

} // namespace corvena
