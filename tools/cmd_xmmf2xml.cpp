// corvena-tool xmmf2xml IN OUT: any document (text by ".xml", else binary)
// into XML text, Windows-1251 with CR LF.
#include "tools/ArgParser.h"
#include "xml/XMMF.h"

namespace corvena::tool {

namespace {
int RunXmmf2Xml(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {}, {});
    args.ExpectPositional(2);
    const std::string& in = args.Positional()[0];
    TXmlObject doc;
    if (!doc.LoadFromFile(in)) throw EcvError("File not found: " + in);
    doc.SaveToFile(args.Positional()[1]);
    return 0;
}

const RegisterCommand kRegister("xmmf2xml", "xmmf2xml IN OUT",
                                "read a document (.xml as text, else XMMF) and write it as XML text", RunXmmf2Xml);
} // namespace

} // namespace corvena::tool
