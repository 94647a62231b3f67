// The scanner-style reader of XML text: tags are collected character by
// character across lines and turned into elements and attributes. Malformed
// text never stops it; only a bad "&#x" reference raises.
#include "xml/XMMF.h"
#include "xml/XmlEntities.h"

namespace corvena {

namespace {
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

inline bool IsNameChar(char c) {
    return c == '-' || c == ':' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}
} // namespace

class XmlTextReader {
public:
    // Clearing the document first means each load replaces whatever it held. A null current
    // element makes the first tag go into the top-level list.
    explicit XmlTextReader(TXmlObject& aDoc) : fDoc(aDoc) {
        fDoc.Clear();
        fDoc.fCurrentTEG = nullptr;
    }

    // fBuf, fInTag and fInComment carry over between calls, so a tag or comment may span lines.
    // Only tag text is collected; text between tags is skipped. Nothing is added for the line
    // break itself.
    void Line(std::string_view line) {
        const std::size_t n = line.size();
        std::size_t i = 0;
        while (i < n) {
            if (fInComment) {
                // The comment ends at a ">" whose two predecessors on this line are "--".
                std::size_t j = line.find('>', i);
                while (j != std::string_view::npos && !(j >= 2 && line[j - 1] == '-' && line[j - 2] == '-'))
                    j = line.find('>', j + 1);
                // With no end on this line, the rest of the line is dropped and fInComment stays
                // set for the next one.
                if (j == std::string_view::npos) return;
                fInComment = false;
                i = j + 1;
                continue;
            }
            char c = line[i];
            if (c == '<') {
                // Near the end of the line compare() sees fewer than four characters and reports a
                // mismatch. The pushed space keeps tag text on either side of a comment from
                // running together.
                if (line.compare(i, 4, "<!--") == 0) {
                    fBuf.push_back(' ');
                    fInComment = true;
                } else {
                    // A second "<" before any ">" does not reset fBuf, so "<a <b>" is handled as
                    // one tag with the text "a b".
                    fInTag = true;
                }
                ++i;
                continue;
            }
            if (c == '>') {
                // A ">" outside any tag is ignored apart from clearing the buffer.
                if (fInTag) ProcessTag(fBuf);
                fBuf.clear();
                fInTag = false;
                ++i;
                continue;
            }
            // Everything up to the next "<" or ">" is taken in one step, and it is kept only
            // inside a tag.
            std::size_t j = line.find_first_of("<>", i);
            if (j == std::string_view::npos) j = n;
            if (fInTag) fBuf.append(line.substr(i, j - i));
            i = j;
        }
    }

private:
    void MoveToParent() {
        // At top level the current element stays null, so extra closing tags do no harm.
        if (fDoc.fCurrentTEG) fDoc.fCurrentTEG = fDoc.fCurrentTEG->ParentTEG();
    }

    // The new element goes under the current one (or into the top-level list) and becomes current,
    // so later tags nest inside it until MoveToParent.
    TxmlTEG* AddElement(std::string_view aName) {
        TxmlTEGList& list = fDoc.fCurrentTEG ? fDoc.fCurrentTEG->SubTEGs() : fDoc.TEGs();
        fDoc.fCurrentTEG = list.AddTEG(aName);
        return fDoc.fCurrentTEG;
    }

    // Splits "name rest" at the first space. A name ending in aCloser ("/"
    // or "?") written without a space before it closes the tag too.
    static std::string_view SplitName(std::string_view aText, char aCloser, std::string_view& aRest,
                                      bool& aClosesItself) {
        // Only a space separates the name. The size check keeps a lone "?" as a name, and repeated
        // closers are all stripped: "br//" gives "br" and closes.
        std::size_t sp = aText.find(' ');
        std::string_view name = aText.substr(0, sp);
        aRest = sp == std::string_view::npos ? std::string_view() : aText.substr(sp + 1);
        aClosesItself = false;
        while (name.size() > 1 && name.back() == aCloser) {
            name.remove_suffix(1);
            aClosesItself = true;
        }
        return name;
    }

    void ProcessTag(std::string_view aRaw) {
        std::string_view text = Trim(aRaw);
        if (text.empty()) return;
        // A closing tag climbs to the nearest open element with that name and then one level above
        // it. With a>b>c open, "</b>" moves from c to b, then to a. With no match it ends at top
        // level, and "</>" pops one level.
        if (text[0] == '/') {
            std::string_view rest = text.substr(1);
            std::string_view name = rest.substr(0, rest.find(' '));
            if (!name.empty())
                while (fDoc.fCurrentTEG && fDoc.fCurrentTEG->Name() != name) MoveToParent();
            MoveToParent();
            return;
        }
        // For "?xml v='1'?" the closer is "?", the name is "?xml" and ParseAttributes hands back
        // "?", so the element is closed at once. The "?" stays in the name, which the writer and
        // RootTEG rely on.
        char closer = text[0] == '?' ? '?' : '/';
        std::string_view rest;
        bool closes;
        std::string_view name = SplitName(text, closer, rest, closes);
        TxmlTEG* teg = AddElement(name);
        std::string_view remainder = ParseAttributes(teg, rest);
        if (closes || (!remainder.empty() && remainder.back() == closer)) MoveToParent();
    }

    // Returns the unparsed rest when it stops at "/" or "?", otherwise empty. The caller uses that
    // rest to see the closer.
    std::string_view ParseAttributes(TxmlTEG* aTeg, std::string_view s) {
        while (!s.empty()) {
            s = TrimLeft(s);
            if (s.empty()) break;
            if (s[0] == '/' || s[0] == '?') return s;
            std::size_t k = 0;
            while (k < s.size() && IsNameChar(s[k])) ++k;
            // A byte that cannot start a name, non-ASCII included, drops the rest of the tag.
            if (k == 0) return {};
            std::string_view name = s.substr(0, k);
            s = s.substr(k);
            std::size_t sp = 0;
            while (sp < s.size() && s[sp] == ' ') ++sp;
            std::size_t eq = sp;
            while (eq < s.size() && s[eq] == '=') ++eq;
            // Only spaces may stand before the "=", and exactly one "=" is needed. For "a b=1" or
            // "a==b", "a" is skipped without storing anything and parsing goes on with what
            // follows.
            bool single = eq - sp == 1;
            s = s.substr(eq);
            if (!single) continue;
            s = TrimLeft(s);
            if (s.empty()) break;
            std::string_view value;
            if (s[0] == '"') {
                std::size_t q = s.find('"', 1);
                // An unterminated double quote takes the rest of the tag. Double-quoted values
                // keep their inner blanks.
                value = s.substr(1, q == std::string_view::npos ? std::string_view::npos : q - 1);
                s = q == std::string_view::npos ? std::string_view() : s.substr(q + 1);
            } else if (s[0] == '\'') {
                std::size_t q = s.find('\'', 1);
                if (q == std::string_view::npos) {
                    value = s.substr(1);
                    s = {};
                } else {
                    // Closed single-quoted values are trimmed, unlike double-quoted ones.
                    value = Trim(s.substr(1, q - 1));
                    s = s.substr(q + 1);
                }
            } else {
                // An unquoted value stops at a space, "/" or "?". So "a=x/" stores "x" and then
                // closes the element, while "a=/" stores "/".
                std::size_t stop = s.find_first_of(" /?");
                value = s.substr(0, stop);
                if (value.empty()) {
                    value = s.substr(0, 1); // a lone "/" or "?" is the value itself
                    stop = 1;
                }
                s = stop == std::string_view::npos ? std::string_view() : s.substr(stop);
            }
            StoreAttribute(aTeg, name, value);
        }
        return {};
    }

    void StoreAttribute(TxmlTEG* aTeg, std::string_view aName, std::string_view aValue) {
        // fValueBytes is reused between attributes to keep its capacity. The limit counts UTF-16
        // code units, and the exception leaves the elements already read in the document.
        fValueBytes.clear();
        AppendDecodedEntitiesUtf16Le(fValueBytes, aValue);
        if (fValueBytes.size() / 2 > kMaxXmlTextLength) throw EcvError("Text value is longer than 32767 characters");
        // AddParam's replace-or-append, without converting the value twice.
        TXmlParam* p = aTeg->AddParam(aName, std::string_view());
        // Going through AddParam means a repeated attribute name overwrites the earlier value
        // instead of adding a second one.
        p->SetBytes(pxtNone, {reinterpret_cast<const uint8_t*>(fValueBytes.data()), fValueBytes.size()});
    }

    TXmlObject& fDoc;
    std::string fBuf;
    std::string fValueBytes;
    bool fInTag = false;
    bool fInComment = false;
};

bool TXmlObject::LoadFromStrings(const std::vector<std::string>& aStrings) {
    XmlTextReader reader(*this);
    // Each string is one line. Always returns true; failures arrive as exceptions.
    for (const auto& line : aStrings) reader.Line(line);
    return true;
}

bool TXmlObject::LoadFromText(std::string_view aText) {
    XmlTextReader reader(*this);
    std::size_t i = 0;
    while (i < aText.size()) {
        std::size_t j = aText.find_first_of("\r\n", i);
        if (j == std::string_view::npos) {
            reader.Line(aText.substr(i));
            break;
        }
        reader.Line(aText.substr(i, j - i));
        // CR, LF and CRLF each end one line. "a\r\nb" yields "a" and "b", while "\n\r" yields an
        // extra empty line.
        i = j + (aText[j] == '\r' && j + 1 < aText.size() && aText[j + 1] == '\n' ? 2 : 1);
    }
    return true;
}

} // namespace corvena
