#include "devserver/ReplyNode.h"

#include "util/TextCodec.h"
#include "xml/XMMF.h"

namespace corvena::devserver {

namespace {
void Fill(TxmlTEG& aTeg, const ReplyNode& aNode) {
    for (const auto& [name, value] : aNode.Attrs) aTeg.Params().Add(name, value);
    for (const ReplyNode& child : aNode.Children) Fill(*aTeg.SubTEGs().AddTEG(child.Name), child);
}
} // namespace

std::string RenderReply(const ReplyNode& aRoot) {
    // The client's own document model writes the text, so the reply has
    // exactly the form its reader expects (escapes, wrapping, declaration).
    TXmlObject doc;
    Fill(*doc.TEGs().AddTEG(aRoot.Name), aRoot);
    return Utf8ToCp1251(doc.SaveToText());
}

} // namespace corvena::devserver
