// corvena-tool xml2xmmf IN OUT: any document (text by ".xml", else binary)
// into the XMMF binary stream.
#include "tools/ArgParser.h"
#include "xml/XMMF.h"

namespace corvena::tool {

namespace {
int RunXml2Xmmf(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {}, {});
    args.ExpectPositional(2);
    const std::string& in = args.Positional()[0];
    TXmlObject doc;
    if (!doc.LoadFromFile(in)) throw EcvError("File not found: " + in);
    doc.SaveToXmmfFile(args.Positional()[1]);
    return 0;
}

const RegisterCommand kRegister("xml2xmmf", "xml2xmmf IN OUT",
                                "read a document (.xml as text, else XMMF) and write it as an XMMF stream",
                                RunXml2Xmmf);
} // namespace

} // namespace corvena::tool
