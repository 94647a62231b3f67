/*
 * Tests the binary XMMF stream of TXmlObject: the exact bytes of small and empty documents, the
 * layout of one attribute record per value type, and round trips of a large typed tree. It also
 * covers refusal of damaged or truncated input without touching the loaded tree, reading and
 * writing at a stream's current position, name-table edge cases, deep nesting and the 16-bit count
 * limit. AttributeRecord cuts one attribute's bytes out of a saved document. Describe flattens a
 * tree into text showing every name index, type code and raw value byte, so two trees compare
 * equal only when their stored form matches.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "xml/XMMF.h"

using namespace corvena;

namespace {
using Bytes = std::vector<uint8_t>;

// One element "a" with one text attribute "b" = "x".
const Bytes kSmallDoc = {0x58, 0x4D, 0x4D, 0x46, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x61, 0x01, 0x00, 0x62, 0x01,
                         0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x78, 0x00, 0x00, 0x00};
// The stream of a document with no elements and no names; saving a fresh TXmlObject must give
// exactly these bytes, and loading them must add neither elements nor names.
const Bytes kEmptyDoc = {0x58, 0x4D, 0x4D, 0x46, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// The bytes after the header, name table and top-level count of a
// document with one element holding exactly one attribute.
Bytes AttributeRecord(const std::function<void(TXmlParam&)>& set) {
    TXmlObject doc;
    // The element is added before its attribute, so e takes name index 0 and p index 1, as the
    // leading bytes of every expected record show.
    TxmlTEG* e = doc.TEGs().AddTEG("e");
    set(*e->Params().Add("p"));
    Bytes all = doc.SaveToBytes();
    // header 8, names "e" and "p" 3 + 3, top count 2, element index 2, attribute count 2
    std::size_t start = 8 + 6 + 2 + 4;
    return Bytes(all.begin() + static_cast<long>(start), all.end() - 2); // drop the child count
}

// Recursively writes each element as <name#index attr#index:type=byte.byte.>children</>, so the
// comparison covers names, table indices, type codes and the stored bytes of every value, not just
// their text.
std::string Describe(const TxmlTEGList& list) {
    std::string s;
    for (const auto& t : list) {
        s += "<" + t->Name() + "#" + std::to_string(t->NameIndex());
        for (const auto& p : t->Params()) {
            s += " " + p->Name() + "#" + std::to_string(p->NameIndex()) + ":" + std::to_string(p->ParTypeCode()) + "=";
            for (uint8_t b : p->Bytes()) s += std::to_string(b) + ".";
        }
        s += ">" + Describe(t->SubTEGs()) + "</>";
    }
    return s;
}
} // namespace

// Checks the exact stream of the one-element example and of an empty document, then that loading
// either one and saving again reproduces the same bytes.
TEST(XmmfStream, SmallAndEmptyDocumentsByteForByte) {
    TXmlObject doc;
    doc.TEGs().AddTEG("a")->AddParam("b", "x");
    EXPECT_EQ(doc.SaveToBytes(), kSmallDoc);
    EXPECT_EQ(TXmlObject().SaveToBytes(), kEmptyDoc);

    TXmlObject back;
    back.LoadFromBytes(kSmallDoc);
    ASSERT_EQ(back.TEGs().Count(), 1);
    EXPECT_EQ(back.RootTEG()->Name(), "a");
    EXPECT_EQ(back.RootTEG()->ParamByName("b"), "x");
    EXPECT_EQ(back.SaveToBytes(), kSmallDoc);
    TXmlObject empty;
    empty.LoadFromBytes(kEmptyDoc);
    EXPECT_EQ(empty.TEGs().Count(), 0);
    // ConstCount is the size of the name table, which elements and attributes refer to by index.
    EXPECT_EQ(empty.ConstCount(), 0);
}

// Each case gives its element one attribute through a different setter and compares that
// attribute's record bytes. In the word case 300 = 0x012C is stored low byte first as 0x2C, 0x01
// with no count. Text and hex values carry a two-byte count before the value, e.g. Ж as UTF-16LE
// 0x0416 gives count 2 and bytes 0x16, 0x04. Fixed-width types ignore SetCount and always write
// their full width.
TEST(XmmfStream, AttributeRecordsByType) {
    struct Case {
        const char* what;
        std::function<void(TXmlParam&)> set;
        Bytes record; // name index, type, [count], value
    };
    // Expected hex record: name index, type 8, a count of 16, then the 16 bytes F0 to FF that the
    // loop appends.
    Bytes hex16 = {1, 0, 8, 16, 0};
    for (int i = 0; i < 16; ++i) hex16.push_back(static_cast<uint8_t>(0xF0 + i));
    const Case cases[] = {
        {"word 300 has no count", [](TXmlParam& p) { p.SetAsInteger(pxtWord, 300); }, {1, 0, 1, 0x2C, 0x01}},
        {"byte", [](TXmlParam& p) { p.SetAsInteger(pxtByte, 7); }, {1, 0, 5, 7}},
        {"cardinal", [](TXmlParam& p) { p.SetAsCardinal(0x12345678); }, {1, 0, 6, 0x78, 0x56, 0x34, 0x12}},
        {"bool", [](TXmlParam& p) { p.SetAsBool(true); }, {1, 0, 2, 1}},
        {"date-time is the raw double", [](TXmlParam& p) { p.SetAsDateTime(1.5); },
         {1, 0, 3, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"hex string of 16 bytes", [](TXmlParam& p) { p.SetHexString("F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF"); }, hex16},
        {"text in UTF-16LE", [](TXmlParam& p) { p.SetValue("Ж"); }, {1, 0, 0, 2, 0, 0x16, 0x04}},
        {"a fixed width is written at its width", [](TXmlParam& p) { p.SetAsInteger(pxtWord, 0x0201); p.SetCount(3); },
         {1, 0, 1, 0x01, 0x02}},
        {"short count is padded", [](TXmlParam& p) { p.SetAsCardinal(0x0201); p.SetCount(1); }, {1, 0, 6, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(AttributeRecord(c.set), c.record) << c.what;
}

// Builds a declaration and a root with 50 records of alternating names, each carrying every
// attribute type and a two-level subtree, then requires the reloaded tree to describe identically
// and to save to the same bytes.
TEST(XmmfStream, RoundTripKeepsTreeNamesAndTypedValues) {
    TXmlObject doc;
    doc.TEGs().AddTEG("?xml")->AddParam("version", "1.0");
    TxmlTEG* root = doc.TEGs().AddTEG("ClientsDB");
    for (int i = 0; i < 50; ++i) {
        TxmlTEG* rec = root->SubTEGs().AddTEG(i % 2 ? "Rec" : "Pat");
        rec->AddParam("Name", "Пациент " + std::to_string(i));
        rec->Params().Add("Date")->SetAsDateTime(46369.25 + i);
        // Keeps every value in the top sixteen of the unsigned 32-bit range; record 7 gets
        // 0xFFFFFFF7.
        rec->Params().Add("RecNo")->SetAsCardinal(0xFFFFFFF0u + static_cast<uint32_t>(i % 16));
        rec->Params().Add("Dur")->SetAsInteger(pxtWord, 300 + i);
        rec->Params().Add("GUID")->SetHexString("00112233445566778899AABBCCDDEEFF");
        rec->Params().Add("Read")->SetAsBool(i % 3 == 0);
        rec->Params().Add("Gain")->SetAsSingle(0.25f * static_cast<float>(i));
        // -i runs from 0 to -49, covering negative values of the short type; record 7 reads back
        // as -7.
        rec->Params().Add("Neg")->SetAsInteger(pxtShortInt, -i);
        rec->SubTEGs().AddTEG("Sub")->SubTEGs().AddTEG("Leaf");
    }
    Bytes bytes = doc.SaveToBytes();
    TXmlObject back;
    back.LoadFromBytes(bytes);
    EXPECT_EQ(Describe(back.TEGs()), Describe(doc.TEGs()));
    EXPECT_EQ(back.SaveToBytes(), bytes);
    // Record 7 (odd, so named Rec) has Date 46369.25 + 7 = 46376.25, Dur 300 + 7 = 307, Gain 0.25
    // * 7 = 1.75 and Neg -7.
    TxmlTEG* r7 = back.RootTEG()->SubTEGs()[7];
    // Date-times travel as the raw double, so exact equality holds; the next line checks the same
    // double rendered as day.month.year hour:minute:second text.
    EXPECT_EQ(r7->Params().SearchByName("Date")->AsDateTime(), 46376.25);
    EXPECT_EQ(r7->ParamByName("Date"), "20.12.2026 06:00:00");
    EXPECT_EQ(r7->Params().SearchByName("RecNo")->GetAsCardinal(), 0xFFFFFFF7u);
    EXPECT_EQ(r7->IntParamByName("Dur"), 307);
    EXPECT_EQ(r7->ParamByName("Neg"), "-7");
    // 1.75 is exact in binary, so its text carries no rounding digits.
    EXPECT_EQ(r7->ParamByName("Gain"), "1.75");
    // Both documents must hold the same names in the same positions, since the saved indices point
    // into that table.
    for (int i = 0; i < doc.ConstCount(); ++i) EXPECT_EQ(back.GetConst(i), doc.GetConst(i));
}

// Each damaged copy of kSmallDoc is loaded into a document that already holds one element. The
// load must throw EcvError with the listed message and leave that element and its single name
// untouched.
TEST(XmmfStream, RefusesBadStreamsWithTheirMessagesAndLeavesTheDocument) {
    // A copy of kSmallDoc with one byte replaced, so each case differs from a valid stream in
    // exactly one place.
    auto withByte = [](std::size_t at, uint8_t v) {
        Bytes b = kSmallDoc;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"wrong magic", withByte(3, 'G'), "No correct XMMF file found"},
        {"version 2", withByte(4, 2), "No support XMMF version"},
        {"name count beyond the bytes", withByte(7, 0xFF), "Unexpected end of XMMF stream"},
        {"attribute byte count beyond the bytes", withByte(24, 0xFF), "Unexpected end of XMMF stream"},
        {"top-level count beyond the bytes", withByte(15, 0xFF), "Unexpected end of XMMF stream"},
        {"child count beyond the bytes", withByte(28, 0x01), "Unexpected end of XMMF stream"},
        {"a byte after the document", [&] { Bytes b = kSmallDoc; b.push_back(0); return b; }(),
         "Unexpected data after the end of XMMF stream"},
    };
    for (const auto& c : cases) {
        TXmlObject doc;
        doc.TEGs().AddTEG("kept");
        try {
            doc.LoadFromBytes(c.bytes);
            // Reaching this line means the damaged stream was accepted without an exception.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EcvError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        // The whole tree is compared, so a partial load that added or replaced anything fails
        // here.
        EXPECT_EQ(Describe(doc.TEGs()), "<kept#0></>") << c.what;
        EXPECT_EQ(doc.ConstCount(), 1) << c.what;
    }
    // Every cut of a valid stream is refused, the empty one included.
    for (std::size_t n = 0; n < kSmallDoc.size(); ++n) {
        TXmlObject doc;
        // Prefixes of 0 to 28 bytes, each shorter than the full 29-byte stream, must all throw.
        EXPECT_THROW(doc.LoadFromBytes(Bytes(kSmallDoc.begin(), kSmallDoc.begin() + static_cast<long>(n))), EcvError)
            << n;
        // A failed load must not leave a partly built tree behind, even in a fresh document.
        EXPECT_EQ(doc.TEGs().Count(), 0);
    }
}

// Loads a document framed by other bytes through a reader already advanced by 2. The reader must
// stop right after the document, leaving 0xCC next; saving into a writer that already holds a byte
// appends after it.
TEST(XmmfStream, ReadsAtTheCurrentPositionAndStopsAtTheDocumentEnd) {
    Bytes framed = {0xAA, 0xBB};
    framed.insert(framed.end(), kSmallDoc.begin(), kSmallDoc.end());
    framed.push_back(0xCC);
    LeReader r(framed);
    r.Skip(2);
    TXmlObject doc;
    doc.LoadFromSream(r);
    // 2 skipped bytes plus the 29 of kSmallDoc put the reader at position 31.
    EXPECT_EQ(r.Position(), 2 + kSmallDoc.size());
    EXPECT_EQ(r.U8(), 0xCC);

    LeWriter w;
    w.U8(0x11);
    doc.SaveToSream(w);
    // 1 + 29 = 30 bytes: the writer's earlier byte is kept and the document follows it.
    EXPECT_EQ(w.Size(), 1 + kSmallDoc.size());
    EXPECT_EQ(w.Buffer()[0], 0x11);
}

TEST(XmmfStream, NameTableQuirks) {
    // Duplicates (case aside) are appended as they stand; lookups find the first.
    Bytes dup = {'X', 'M', 'M', 'F', 1, 0, 3, 0, 1, 0, 'a', 1, 0, 'A', 1, 0, 'b',
                 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 5, 9, 0, 0};
    TXmlObject doc;
    doc.LoadFromBytes(dup);
    // a and A keep their own indices 0 and 1, and b sits at 2 with type 5 and the single value
    // byte 9.
    EXPECT_EQ(Describe(doc.TEGs()), "<a#0></><A#1 b#2:5=9.></>");
    // The lookup ignores case and returns the first match, so A resolves to index 0, the entry for
    // a.
    EXPECT_EQ(doc.GetIndexOfConst("A"), 0);
    // An exact name still finds its attribute when the table holds case twins.
    doc.TEGs()[1]->AddParam("b", "new");
    EXPECT_EQ(doc.TEGs()[1]->Params().Count(), 1);
    EXPECT_EQ(doc.TEGs()[1]->ParamByName("b"), "new");

    // An index beyond the table gives an empty name and is written back as stored.
    Bytes beyond = {'X', 'M', 'M', 'F', 1, 0, 0, 0, 1, 0, 9, 0, 1, 0, 7, 0, 9, 0x41, 0, 0};
    TXmlObject b;
    b.LoadFromBytes(beyond);
    EXPECT_EQ(Describe(b.TEGs()), "<#9 #7:9=65.></>"); // unknown type code: one byte
    // The out-of-range indices 9 and 7 and the unknown type code are written back unchanged, so
    // the saved bytes equal the input.
    EXPECT_EQ(b.SaveToBytes(), beyond);

    // Into a document that already has names, the stream's names are translated.
    TXmlObject used;
    used.AddConst("b");
    used.AddConst("zzz");
    // The stream's names are mapped onto the existing table: b reuses index 0, a is appended after
    // zzz at index 2, and the loaded tree uses those indices. The value x shows as its UTF-16LE
    // bytes 120, 0.
    used.LoadFromBytes(kSmallDoc);
    EXPECT_EQ(Describe(used.TEGs()), "<a#2 b#0:0=120.0.></>");
}

// Builds a chain of 200000 nested elements named n; loading and saving must reproduce it exactly
// at a depth the test name requires to work without recursion.
TEST(XmmfStream, DeepNestingLoadsAndSavesWithoutRecursion) {
    const int depth = 200000;
    Bytes deep = {'X', 'M', 'M', 'F', 1, 0, 1, 0, 1, 0, 'n', 1, 0};
    for (int i = 0; i < depth; ++i) deep.insert(deep.end(), {0, 0, 0, 0, 1, 0});
    // The final group ends the chain with no children, giving depth + 1 elements in total.
    deep.insert(deep.end(), {0, 0, 0, 0, 0, 0});
    TXmlObject doc;
    doc.LoadFromBytes(deep);
    EXPECT_EQ(doc.SaveToBytes(), deep);
    std::vector<std::string> lines;
    // Text of a tree that deep would be quadratic in size; just count levels.
    int levels = 0;
    // Follows the first child down from the root until an element has none, counting every element
    // on the way.
    for (TxmlTEG* t = doc.RootTEG(); t; t = t->SubTEGs().Count() ? t->SubTEGs()[0] : nullptr) ++levels;
    EXPECT_EQ(levels, depth + 1);
}

// A child list of 65536 entries does not fit a 16-bit count, so saving must throw before writing
// anything, while 65535 children save.
TEST(XmmfStream, SavingRefusesCountsBeyond16Bits) {
    TXmlObject doc;
    TxmlTEG* root = doc.TEGs().AddTEG("r");
    // Each child is added by name index 0, which is the index of r in the table.
    for (int i = 0; i < 65536; ++i) root->SubTEGs().AddTEG(uint16_t{0});
    LeWriter w;
    w.U8(1);
    EXPECT_THROW(doc.SaveToSream(w), EcvError);
    EXPECT_EQ(w.Size(), 1u); // nothing half-written
    // One child fewer leaves 65535, the largest count that fits, so the next save succeeds.
    root->SubTEGs().DeleteObject(0);
    EXPECT_NO_THROW(doc.SaveToSream(w));
}
