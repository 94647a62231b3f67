// The text writer: one element per line (attributes wrapped at 255
// characters), children indented by three spaces.
#include "xml/XMMF.h"
#include "xml/XmlUnicode.h"

namespace corvena {

namespace {
constexpr std::size_t kMaxLineChars = 255;
constexpr std::size_t kIndentStep = 3;
constexpr std::size_t kContinuationIndent = 4;
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding='WINDOWS-1251'?>";

// Appends the lines of the opening tag (without its closing ">" or " />").
void OpenTag(const TxmlTEG& aTeg, std::size_t aIndent, std::vector<std::string>& aOut, std::string& aLine) {
    // chars counts code points. For indent 3 and name "item" it starts at 8, and an attribute that
    // would pass 255 starts a new line at indent 7. An attribute longer than that is never split.
    // aLine is left holding the last line for the caller to finish.
    aLine.assign(aIndent, ' ');
    aLine.push_back('<');
    aLine.append(aTeg.Name());
    std::size_t chars = aIndent + 1 + Utf8CharCount(aTeg.Name());
    for (const auto& p : aTeg.Params()) {
        std::string ps = p->ParamStr();
        std::size_t psChars = Utf8CharCount(ps);
        if (chars + psChars <= kMaxLineChars) {
            aLine.push_back(' ');
            aLine.append(ps);
            chars += 1 + psChars;
        } else {
            aOut.push_back(std::move(aLine));
            aLine.assign(aIndent + kContinuationIndent, ' ');
            aLine.append(ps);
            chars = aIndent + kContinuationIndent + psChars;
        }
    }
}

// Always a single line, never wrapped, and its children are not written.
void WriteProcessingInstruction(const TxmlTEG& aTeg, std::size_t aIndent, std::vector<std::string>& aOut) {
    std::string line(aIndent, ' ');
    line.push_back('<');
    line.append(aTeg.Name());
    for (const auto& p : aTeg.Params()) {
        line.push_back(' ');
        line.append(p->ParamStr());
    }
    line.append("?>");
    aOut.push_back(std::move(line));
}

// Depth-first without recursion: a tree read from outside may be deep.
void WriteElement(const TxmlTEG& aRoot, std::vector<std::string>& aOut) {
    struct Frame {
        const TxmlTEG* Teg;
        int Next;
        std::size_t Indent;
    };
    std::vector<Frame> stack;
    std::string line;
    auto open = [&](const TxmlTEG& t, std::size_t indent) {
        if (!t.Name().empty() && t.Name()[0] == '?') {
            WriteProcessingInstruction(t, indent, aOut);
            return;
        }
        OpenTag(t, indent, aOut, line);
        // Only elements with children are pushed. The rest are finished here as self-closing tags.
        if (t.SubTEGs().Count() == 0) {
            line.append(" />");
            aOut.push_back(std::move(line));
            return;
        }
        line.push_back('>');
        aOut.push_back(std::move(line));
        stack.push_back({&t, 0, indent});
    };
    open(aRoot, 0);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.Next < f.Teg->SubTEGs().Count()) {
            const TxmlTEG& child = *f.Teg->SubTEGs()[f.Next++];
            open(child, f.Indent + kIndentStep); // may grow the stack: f is not used after
            continue;
        }
        // The closing tag uses the opening tag's indent once all children are written.
        std::string close(f.Indent, ' ');
        close.append("</");
        close.append(f.Teg->Name());
        close.push_back('>');
        aOut.push_back(std::move(close));
        stack.pop_back();
    }
}
} // namespace

void TXmlObject::SaveToStrings(std::vector<std::string>& aStrings) {
    // The declaration goes in front of anything already in aStrings, while the elements are
    // appended after it.
    if (fTEGs.Count() == 0 || !fTEGs[0]->Name().starts_with("?x"))
        aStrings.insert(aStrings.begin(), std::string(kDeclaration));
    for (const auto& t : fTEGs) WriteElement(*t, aStrings);
    fModified = false;
}

std::string TXmlObject::SaveToText() {
    std::vector<std::string> lines;
    SaveToStrings(lines);
    std::size_t total = 0;
    // Each line gets CRLF, the last one included, so the reserve is exact.
    for (const auto& l : lines) total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines) {
        out.append(l);
        out.append("\r\n");
    }
    return out;
}

} // namespace corvena
