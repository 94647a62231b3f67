/*
 * Tests the text form of TXmlObject. On the writing side it covers the declaration, three-space
 * indentation, self-closing empty elements, escaping and wrapping at 255 characters. On the
 * reading side it covers the tolerance of malformed markup, the round trip from text to tree to
 * text, and file loading and saving. For files, byte-order marks pick the encoding on disk and the
 * extension picks between text and the binary stream. Lines, Parse and Shape keep expectations
 * short, and TempDir gives each test a directory that is removed afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/FileIO.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {
// The declaration the writer puts first in each output; its encoding is single-quoted, which a
// declaration read back from text does not keep.
const std::string kDecl = "<?xml version=\"1.0\" encoding='WINDOWS-1251'?>";

std::vector<std::string> Lines(TXmlObject& doc) {
    std::vector<std::string> out;
    doc.SaveToStrings(out);
    return out;
}

std::unique_ptr<TXmlObject> Parse(const std::vector<std::string>& lines) {
    auto doc = std::make_unique<TXmlObject>();
    doc->LoadFromStrings(lines);
    return doc;
}

// "name(attr=value,...)[children]" of a tree, for compact expectations.
std::string Shape(const TxmlTEGList& list) {
    // Siblings are separated by one space, attributes keep their stored order, and children are
    // nested in brackets through recursion.
    std::string s;
    for (const auto& t : list) {
        if (!s.empty()) s += ' ';
        s += t->Name();
        if (t->Params().Count()) {
            s += '(';
            for (int i = 0; i < t->Params().Count(); ++i)
                s += (i ? "," : "") + t->Params()[i]->Name() + "=" + t->Params()[i]->Value();
            s += ')';
        }
        if (t->SubTEGs().Count()) s += "[" + Shape(t->SubTEGs()) + "]";
    }
    return s;
}

// Creates a directory under the system temp path named after the process id and the running test,
// so concurrent processes and tests do not collide. The destructor deletes it with everything
// inside.
class TempDir {
public:
    TempDir() {
        fPath = std::filesystem::temp_directory_path() /
                ("xmltext-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(fPath);
    }
    ~TempDir() { std::filesystem::remove_all(fPath); }
    // Joins a file name onto the directory, so dir / "a.xml" is the full path of that file.
    std::filesystem::path operator/(const std::string& n) const { return fPath / n; }

private:
    std::filesystem::path fPath;
};

// Reads a file's bytes unchanged into a string, so encodings and line endings can be compared
// exactly.
std::string ReadRaw(const std::filesystem::path& p) {
    auto b = ReadFileBytes(p);
    return std::string(b.begin(), b.end());
}
} // namespace

// Root with Child, Leaf and Empty must be written after the declaration, indented three spaces per
// level. Elements without children are closed as <name ... />.
TEST(XmlTextWriter, DeclarationIndentationAndSelfClosingLines) {
    TXmlObject doc;
    TxmlTEG* root = doc.TEGs().AddTEG("Root");
    root->AddParam("a", "1");
    TxmlTEG* child = root->SubTEGs().AddTEG("Child");
    child->SubTEGs().AddTEG("Leaf")->AddParam("x", "y");
    root->SubTEGs().AddTEG("Empty");
    // Saving must clear the modified flag set here.
    doc.SetModified(true);
    EXPECT_EQ(Lines(doc), (std::vector<std::string>{kDecl, "<Root a=\"1\">", "   <Child>", "      <Leaf x=\"y\" />",
                                                    "   </Child>", "   <Empty />", "</Root>"}));
    EXPECT_FALSE(doc.Modified());
    // SaveToText joins the lines with CR LF, so the declaration is followed by \r\n.
    EXPECT_EQ(doc.SaveToText().substr(0, kDecl.size() + 2), kDecl + "\r\n");

    // The declaration goes to position 0 of whatever the list held.
    TXmlObject small;
    small.TEGs().AddTEG("r");
    std::vector<std::string> target{"kept"};
    // Lines already in the target stay; the declaration is inserted before them and the tree
    // appended after them.
    small.SaveToStrings(target);
    EXPECT_EQ(target, (std::vector<std::string>{kDecl, "kept", "<r />"}));
    TXmlObject none;
    // With no elements the output is the declaration alone.
    EXPECT_EQ(Lines(none), std::vector<std::string>{kDecl});
}

TEST(XmlTextWriter, LoadedDeclarationIsKeptWithDoubleQuotes) {
    // The declaration is parsed as an element named ?xml, and its attributes are rewritten with
    // double quotes like any others.
    auto doc = Parse({kDecl, "<r/>"});
    EXPECT_EQ(Lines(*doc),
              (std::vector<std::string>{"<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>", "<r />"}));
    // A processing instruction never carries children and is never wrapped.
    TXmlObject pi;
    TxmlTEG* x = pi.TEGs().AddTEG("?pi");
    for (int i = 0; i < 30; ++i) x->AddParam("attribute" + std::to_string(i), std::string(20, 'v'));
    // The processing instruction's child is not written, so only the declaration and one line
    // remain.
    x->SubTEGs().AddTEG("lost");
    auto lines = Lines(pi);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("<?pi attribute0=\"vvvv"));
    EXPECT_TRUE(lines[1].ends_with("\"?>"));
    // Thirty attributes of 20 characters run well past 255 characters, yet the line is not
    // wrapped.
    EXPECT_GT(lines[1].size(), 255u);
}

// Each value must be written escaped inside the attribute and parse back to the original text.
TEST(XmlTextWriter, EscapesValuesAndReadsThemBack) {
    struct Case {
        std::string value;
        std::string written;
    };
    // Leading and trailing spaces become &nbsp; while inner ones stay, markup characters use named
    // entities, and Cyrillic is kept as is. Control characters and characters such as 中 become
    // hexadecimal references, and a character beyond 16 bits becomes its UTF-16 surrogate pair.
    const Case cases[] = {
        {" a b ", "&nbsp;a b&nbsp;"},
        {" ", "&nbsp;"},
        {"&lt;", "&amp;lt;"},
        {"<>&\"'", "&lt;&gt;&amp;&quot;&apos;"},
        {"Иванов", "Иванов"},
        {"line1\r\nline2\tend", "line1&#xD;&#xA;line2&#x9;end"},
        {"中\xF0\x9F\x98\x80", "&#x4E2D;&#xD83D;&#xDE00;"},
    };
    for (const auto& c : cases) {
        TXmlObject doc;
        doc.TEGs().AddTEG("e")->AddParam("v", c.value);
        auto lines = Lines(doc);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "<e v=\"" + c.written + "\" />") << c.value;
        auto back = Parse(lines);
        EXPECT_EQ(back->RootTEG()->ParamByName("v"), c.value) << c.value;
    }
}

// Forty attributes of 10 to 16 characters must wrap over several lines. Continuations are indented
// four spaces past the tag, and a line breaks only when the next attribute would push it past 255
// characters.
TEST(XmlTextWriter, WrapsLongTagsAt255Characters) {
    TXmlObject doc;
    TxmlTEG* e = doc.TEGs().AddTEG("Root")->SubTEGs().AddTEG("Many");
    for (int i = 0; i < 40; ++i)
        e->AddParam("Attr" + std::to_string(i), std::string(static_cast<std::size_t>(10 + i % 7), 'a' + i % 26));
    auto lines = Lines(doc);
    ASSERT_EQ(lines.front(), kDecl);
    // first is the element's first line after the declaration and <Root>; last is the line just
    // before </Root>.
    std::size_t first = 2, last = lines.size() - 2;
    EXPECT_TRUE(lines[first].starts_with("   <Many Attr0=\""));
    EXPECT_TRUE(lines[last].ends_with("\" />"));
    int seen = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const std::string& l = lines[i];
        if (i > first) {
            EXPECT_TRUE(l.starts_with("       A")) << l; // tag indentation + 4
        }
        // Each line was wrapped only because the next attribute did not fit.
        std::string body = i == last ? l.substr(0, l.size() - 3) : l;
        // On the last line the closing " />" is left out of the measured length.
        EXPECT_LE(body.size(), 256u);
        if (i < last) {
            // The next line's first attribute: skip its 7 indentation characters and keep up to
            // and including its closing quote.
            std::string next = lines[i + 1].substr(7);
            next = next.substr(0, next.find("\" ") + 1);
            // Appending that attribute would have made this line longer than 255, which is why it
            // went to the next line.
            EXPECT_GT(body.size() + next.size(), 255u) << i;
        }
        // Counting attribute names across all lines shows that wrapping neither lost nor doubled
        // any.
        for (std::size_t p = 0; (p = l.find("Attr", p)) != std::string::npos; ++p) ++seen;
    }
    EXPECT_EQ(seen, 40);
    EXPECT_GT(last - first, 2u);
    auto back = Parse(lines);
    // ParentList of e is Root's child list, so the parsed children of Root are compared with the
    // originals.
    EXPECT_EQ(Shape(back->RootTEG()->SubTEGs()), Shape(*e->ParentList()));
}

TEST(XmlTextReader, OddInputs) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string shape;
    };
    // Closing tags close up to the matching open element, or to the top level when none matches,
    // and text and comments are dropped. A tag may span lines with nothing added at the break, and
    // values may be double-quoted, single-quoted and trimmed, or bare. Repeated attributes replace
    // earlier ones, and attributes without a single = are dropped. Names match without case and
    // keep the first spelling. &nbsp; reads as a space and unknown entities stay as written.
    const Case cases[] = {
        {"declaration and root", {kDecl, "<r a=\"1\"/>"}, "?xml(version=1.0,encoding=WINDOWS-1251) r(a=1)"},
        {"closing tag two levels up", {"<a><b><c></b><d/></a><e/>"}, "a[b[c] d] e"},
        {"unknown closing tag leaves the top level", {"<a><b></zz><c/>"}, "a[b] c"},
        {"empty closing tag closes one level", {"<a><b></ ><c/>"}, "a[b c]"},
        {"text between tags is dropped", {"<a>some text<b/>more</a>"}, "a[b]"},
        {"comment over lines hides tags", {"<a><!-- <b/>", "<c/> --><d/></a>"}, "a[d]"},
        {"tag continued on the next line", {"<a x=\"1\"", "   y=\"2\"/>"}, "a(x=1,y=2)"},
        {"line end adds no character", {"<a x=1", "y=2/>"}, "a(x=1y=2)"},
        {"unterminated quote takes the rest", {"<a x=\"abc/><b/>"}, "a(x=abc/)[b]"},
        {"apostrophes trim", {"<a x=' v ' y='u/>"}, "a(x=v,y=u/)"},
        {"unquoted values", {"<a x=5 y=z/>"}, "a(x=5,y=z)"},
        {"lone stopper is the value", {"<a x=/>"}, "a(x=/)"},
        {"repeated attribute replaces", {"<a x=\"1\" y=\"2\" x=\"3\"/>"}, "a(x=3,y=2)"},
        {"attribute without = is dropped", {"<a flag x=\"1\"/>"}, "a(x=1)"},
        {"double = is dropped", {"<a x==1 y=\"2\"/>"}, "a(y=2)"},
        {"stray < inside a tag", {"<a x=\"1\" < y=\"2\"/>"}, "a(x=1,y=2)"},
        {"slash after a space but not last", {"<a / x><b/>"}, "a[b]"},
        {"names differing in case", {"<Item/><ITEM/>"}, "Item Item"},
        {"entities", {"<a v=\"&#x41;&#x416;&amp;amp;&unknown;&nbsp;\"/>"}, "a(v=AЖ&amp;&unknown; )"},
        {"entities beyond the 16-bit plane", {"<a v=\"&#x1F600;&#x10FFFF;\"/>"}, "a(v=\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF)"},
        {"self-closing without space", {"<br/><p//><q/>"}, "br p q"},
        {"processing instruction without space", {"<?pi?><r/>"}, "?pi r"},
        {"empty and blank tags", {"<>< >", "<r/>"}, "r"},
        {"stray >", {"> <r/> >"}, "r"},
    };
    for (const auto& c : cases) {
        auto doc = Parse(c.lines);
        EXPECT_EQ(Shape(doc->TEGs()), c.shape) << c.what;
    }
}

// Loading text replaces the elements but keeps the name table, so known names reuse their stored
// spelling: A becomes a and FIRST becomes First. CR LF, LF and a lone CR each end a line.
TEST(XmlTextReader, LoadReplacesTheTreeAndKeepsTheNames) {
    TXmlObject doc;
    doc.LoadFromText("<First a=\"1\"/>");
    doc.LoadFromText("<second A=\"2\"/>\r\n<FIRST/>\n<x/>\r<y/>");
    EXPECT_EQ(Shape(doc.TEGs()), "second(a=2) First x y");
    // First stays at index 0 from the earlier load.
    EXPECT_EQ(doc.GetConst(0), "First");
}

// Writes a tree of typed attributes as text and parses it back. It checks the shape and the values
// through their typed getters, and that the text is stable from the second save on.
TEST(XmlTextReader, RoundTripTextTreeText) {
    TXmlObject doc;
    TxmlTEG* root = doc.TEGs().AddTEG("Clients");
    for (int i = 0; i < 5; ++i) {
        TxmlTEG* c = root->SubTEGs().AddTEG("Client");
        c->AddParam("ID", std::to_string(1000 + i));
        c->Params().Add("Updated")->SetAsDateTime(EncodeDateTime({2026, 12, 13, 10, i, 30, 0}));
        c->Params().Add("Day")->SetAsDateTime(EncodeDate(2026, 1, 1 + i));
        c->Params().Add("RecNo")->SetHexString("00FF10A" + std::to_string(i));
        c->Params().Add("Size")->SetAsCardinal(4000000000u + static_cast<uint32_t>(i));
        c->Params().Add("Read")->SetAsBool(i % 2);
        c->AddParam("Name", " Клиника №" + std::to_string(i) + " <\"&'> ");
        c->SubTEGs().AddTEG("Regs");
    }
    std::string text = doc.SaveToText();
    TXmlObject back;
    back.LoadFromText(text);
    // The parsed tree gains the declaration as a first element named ?xml, which the original tree
    // lacks.
    EXPECT_EQ(Shape(back.TEGs()), Shape(doc.TEGs()).insert(0, "?xml(version=1.0,encoding=WINDOWS-1251) "));
    TxmlTEG* c = back.RootTEG()->SubTEGs()[3];
    EXPECT_EQ(c->Params().SearchByName("Updated")->AsDateTime(), EncodeDateTime({2026, 12, 13, 10, 3, 30, 0}));
    EXPECT_EQ(c->ParamByName("Day"), "04.01.2026");
    EXPECT_EQ(c->Params().SearchByName("Size")->GetAsCardinal(), 4000000003u);
    // i = 3 is odd, so Read was set to true.
    EXPECT_TRUE(c->Params().SearchByName("Read")->AsBool());
    // The loaded declaration is written back with double quotes; from then on the text is stable.
    std::string again = back.SaveToText();
    // Only the first line differs: the reloaded declaration has double quotes where a fresh one
    // has single quotes.
    EXPECT_EQ(again.substr(again.find('\n')), text.substr(text.find('\n')));
    TXmlObject third;
    third.LoadFromText(again);
    EXPECT_EQ(third.SaveToText(), again);
}

// A .xml file is written in Windows-1251 with CR LF line ends. A character the code page lacks is
// stored as character references, and loading restores it.
TEST(XmlFile, SavesWindows1251WithCrLfAndLoadsByExtension) {
    TempDir dir;
    TXmlObject doc;
    doc.TEGs().AddTEG("r")->AddParam("n", "Ж\xF0\x9F\x98\x80");
    doc.SaveToFile(dir / "a.xml");
    std::string raw = ReadRaw(dir / "a.xml");
    // Ж is the single byte 0xC6 in Windows-1251, while the emoji becomes its surrogate pair as two
    // hex references.
    EXPECT_EQ(raw, kDecl + "\r\n<r n=\"\xC6&#xD83D;&#xDE00;\" />\r\n");

    TXmlObject back;
    back.SetModified(true);
    // A successful load clears the modified flag and records the file name.
    ASSERT_TRUE(back.LoadFromFile(dir / "a.xml"));
    EXPECT_FALSE(back.Modified());
    EXPECT_EQ(back.Filename(), dir / "a.xml");
    EXPECT_EQ(back.RootTEG()->ParamByName("n"), "Ж\xF0\x9F\x98\x80");

    // Byte-order marks choose the encoding; the extension is compared without case.
    struct Case {
        const char* file;
        std::string bytes;
    };
    // UTF-8, UTF-16LE and UTF-16BE byte-order marks select those encodings; without one the bytes
    // are read as Windows-1251.
    const Case cases[] = {
        {"u8.XML", "\xEF\xBB\xBF<r n=\"Ж\"/>"},
        {"u16.Xml", std::string("\xFF\xFE<\0r\0 \0n\0=\0\"\0\x16\x04\"\0/\0>\0", 22)},
        {"u16be.xml", std::string("\xFE\xFF\0<\0r\0 \0n\0=\0\"\x04\x16\0\"\0/\0>", 22)},
        {"cp.xml", "<r n=\"\xC6\"/>"},
    };
    for (const auto& c : cases) {
        WriteFileAtomic(dir / c.file, c.bytes);
        TXmlObject d;
        ASSERT_TRUE(d.LoadFromFile(dir / c.file)) << c.file;
        EXPECT_EQ(Shape(d.TEGs()), "r(n=Ж)") << c.file;
    }
}

// A missing file makes LoadFromFile return false and leaves the tree and the modified flag as they
// were. Any extension other than .xml is read as the binary stream, so text saved as .lng is
// refused with EcvError.
TEST(XmlFile, MissingFileChangesNothingAndOtherExtensionsAreBinary) {
    TempDir dir;
    TXmlObject doc;
    doc.TEGs().AddTEG("kept");
    doc.SetModified(true);
    EXPECT_FALSE(doc.LoadFromFile(dir / "missing.xml"));
    EXPECT_EQ(doc.TEGs().Count(), 1);
    EXPECT_TRUE(doc.Modified());

    doc.SaveToXmmfFile(dir / "doc.xmmf");
    // The binary file holds exactly the bytes SaveToBytes produces.
    EXPECT_EQ(ReadFileBytes(dir / "doc.xmmf"), doc.SaveToBytes());
    WriteFileAtomic(dir / "text.lng", std::string("<r/>"));
    TXmlObject bin;
    ASSERT_TRUE(bin.LoadFromFile(dir / "doc.xmmf"));
    EXPECT_EQ(Shape(bin.TEGs()), "kept");
    EXPECT_THROW(bin.LoadFromFile(dir / "text.lng"), EcvError);
}
