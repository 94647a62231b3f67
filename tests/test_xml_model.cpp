/*
 * Checks the XMMF document model: a document-wide table of names matched without regard to case,
 * elements and typed attributes that refer to that table by index, conversions between attribute
 * bytes, text and numbers, the messages of failed conversions, and element lists that own their
 * children. Names added through a document take the spelling first stored in its table, while
 * lists built without a document keep names as given. Most checks are tables of cases, each traced
 * one by one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xml/XMMF.h"

using namespace corvena;

namespace {
// Copies an attribute's raw bytes into a vector so that whole byte sequences can be compared.
std::vector<uint8_t> Bytes(const TXmlParam& p) { return {p.Bytes().begin(), p.Bytes().end()}; }
} // namespace

// AddConst returns the existing index for a name that differs only in case, keeping the first
// spelling. GetConst outside the table returns an empty name.
TEST(XmlNameTable, CaseInsensitiveFirstSpellingWinsAndNeverShrinks) {
    TXmlObject doc;
    EXPECT_EQ(doc.AddConst("Name"), 0);
    EXPECT_EQ(doc.AddConst("NAME"), 0);
    EXPECT_EQ(doc.AddConst("Other"), 1);
    EXPECT_EQ(doc.GetIndexOfConst("nAmE"), 0);
    EXPECT_EQ(doc.GetIndexOfConst("missing"), -1);
    EXPECT_EQ(doc.GetConst(0), "Name");
    EXPECT_EQ(doc.GetConst(7), "");
    // Cyrillic names fold too (Windows-1251 names compare without case).
    EXPECT_EQ(doc.AddConst("Пациент"), 2);
    EXPECT_EQ(doc.GetIndexOfConst("ПАЦИЕНТ"), 2);

    // Elements and attributes added by name go through the table, so REC is stored as Rec, and
    // name is stored as Name with index 0.
    TxmlTEG* a = doc.TEGs().AddTEG("Rec");
    TxmlTEG* b = doc.TEGs().AddTEG("REC");
    EXPECT_EQ(a->Name(), "Rec");
    EXPECT_EQ(b->Name(), "Rec");
    EXPECT_EQ(a->NameIndex(), b->NameIndex());
    TXmlParam* p = a->Params().Add("name");
    EXPECT_EQ(p->Name(), "Name");
    EXPECT_EQ(p->NameIndex(), 0);
    // Lookup of elements and attributes is exact against the stored spelling.
    EXPECT_EQ(doc.TEGs().SearchByName("REC"), nullptr);
    EXPECT_EQ(doc.TEGs().SearchByName("Rec"), a);
    EXPECT_EQ(a->Params().SearchByName("name"), nullptr);
    EXPECT_EQ(a->Params().SearchByName("Name"), p);

    // Clear removes the elements and the modified mark but keeps all four names: Name, Other,
    // Пациент and Rec. So index 2 still gives Пациент, and index 60 gives an empty name.
    doc.SetModified(true);
    doc.Clear();
    EXPECT_EQ(doc.TEGs().Count(), 0);
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.ConstCount(), 4);
    EXPECT_EQ(doc.TEGs().AddTEG(2)->Name(), "Пациент");
    EXPECT_EQ(doc.TEGs().AddTEG(60)->Name(), ""); // beyond the table
}

TEST(XmlNameTable, RefusesMoreNamesThanAnIndexCanAddress) {
    TXmlObject doc;
    // Fills the table up to kMaxXmlNames. N17 still returns 17 because it matches n17 without
    // regard to case, while a genuinely new name throws EcvError.
    for (std::size_t i = 0; i < kMaxXmlNames; ++i) doc.AddConst("n" + std::to_string(i));
    EXPECT_EQ(doc.AddConst("N17"), 17);
    EXPECT_THROW(doc.AddConst("one-more"), EcvError);
}

TEST(XmlParam, TypedValuesStoreTheirBytesAndShowAsText) {
    struct Case {
        const char* what;
        void (*set)(TXmlParam&);
        TPXType type;
        std::vector<uint8_t> bytes;
        std::string value;
        int32_t asInteger;
    };
    // Worked bytes: word 300 is 0x012C, stored as 2C 01. 0x1FF written as a byte keeps FF, which
    // is 255. Shortint -1 is stored as FF and reads back as integer 255, and cardinal 0xFFFFFFFF
    // read as int32 gives -1. Odd-length hex ABC is padded to 0ABC, giving bytes 0A BC, which read
    // as integer 0xBC0A. Text is stored as UTF-16LE units.
    const Case cases[] = {
        {"word 300", [](TXmlParam& p) { p.SetAsInteger(pxtWord, 300); }, pxtWord, {0x2C, 0x01}, "300", 300},
        {"byte keeps the low byte", [](TXmlParam& p) { p.SetAsInteger(pxtByte, 0x1FF); }, pxtByte, {0xFF}, "255", 255},
        {"cardinal above 2^31", [](TXmlParam& p) { p.SetAsCardinal(0xFFFFFFFFu); }, pxtCardinal,
         {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", -1},
        {"shortint", [](TXmlParam& p) { p.SetAsInteger(pxtShortInt, -1); }, pxtShortInt, {0xFF}, "-1", 255},
        {"bool", [](TXmlParam& p) { p.SetAsBool(true); }, pxtBool, {1}, "1", 1},
        {"date at midnight", [](TXmlParam& p) { p.SetAsDateTime(EncodeDate(2026, 12, 13)); }, pxtDateTime,
         {0, 0, 0, 0, 0x20, 0xA4, 0xE6, 0x40}, "13.12.2026", 0},
        {"hex, odd length", [](TXmlParam& p) { p.SetHexString("ABC"); }, pxtHexString, {0x0A, 0xBC}, "0ABC", 0xBC0A},
        {"text", [](TXmlParam& p) { p.SetValue("Жx"); }, pxtNone, {0x16, 0x04, 0x78, 0x00}, "Жx", 0},
        {"single", [](TXmlParam& p) { p.SetAsSingle(1.5f); }, pxtSingle, {0, 0, 0xC0, 0x3F}, "1.5", 0x3FC00000},
    };
    for (const auto& c : cases) {
        TXmlParam p("v");
        c.set(p);
        EXPECT_EQ(p.ParType(), c.type) << c.what;
        EXPECT_EQ(Bytes(p), c.bytes) << c.what;
        EXPECT_EQ(p.Count(), c.bytes.size()) << c.what;
        EXPECT_EQ(p.Value(), c.value) << c.what;
        EXPECT_EQ(p.GetAsInteger(), c.asInteger) << c.what;
    }
}

// Text is parsed on read. Leading blanks are allowed but trailing ones are not, $ or 0x or X marks
// hex, and only 1 and the lower-case true read as true. -7 read as cardinal wraps to 0xFFFFFFF9.
// 2147483648 and 4294967295 overflow int32 and read as integer 0, yet $FFFFFFFF wraps to -1.
TEST(XmlParam, TextReadAsOtherTypes) {
    struct Case {
        const char* text;
        int32_t asInteger;
        uint32_t asCardinal;
        bool asBool;
    };
    const Case cases[] = {
        {"  42", 42, 42, false},      {"-7", -7, 0xFFFFFFF9u, false}, {"$FF", 255, 255, false},
        {"0x10", 16, 16, false},      {"X1f", 31, 31, false},         {"1", 1, 1, true},
        {"true", 0, 0, true},         {"True", 0, 0, false},          {"", 0, 0, false},
        {"12 ", 0, 0, false},         {"4294967295", 0, 4294967295u, false},
        {"$FFFFFFFF", -1, 0xFFFFFFFFu, false}, {"2147483648", 0, 2147483648u, false},
        {"-2147483648", std::numeric_limits<int32_t>::min(), 2147483648u, false},
    };
    for (const auto& c : cases) {
        TXmlParam p("v");
        p.SetValue(c.text);
        EXPECT_EQ(p.GetAsInteger(), c.asInteger) << c.text;
        EXPECT_EQ(p.GetAsCardinal(), c.asCardinal) << c.text;
        EXPECT_EQ(p.AsBool(), c.asBool) << c.text;
    }
    TXmlParam d("d");
    d.SetValue("01.02.2003 04:05:06");
    EXPECT_EQ(d.AsDateTime(), EncodeDateTime({2003, 2, 1, 4, 5, 6, 0}));
    // HexString of a text value returns the text itself, and an unreadable date text reads as 0.0.
    EXPECT_EQ(d.HexString(), "01.02.2003 04:05:06");
    d.SetValue("yesterday");
    EXPECT_EQ(d.AsDateTime(), 0.0);
}

// NaN written as a date shows as empty text. SetCount changes only the byte count and keeps the
// type, and reads of a shortened value don't throw: a word with no bytes shows 0.
TEST(XmlParam, ReadsNeverThrowAndCountResizesOnly) {
    TXmlParam p("v");
    p.SetAsDateTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.Value(), "");
    p.SetAsDateTime(EncodeDateTime({2026, 12, 13, 17, 5, 9, 0}));
    EXPECT_EQ(p.Value(), "13.12.2026 17:05:09");
    p.SetCount(3);
    EXPECT_EQ(p.ParType(), pxtDateTime);
    EXPECT_EQ(p.Count(), 3);
    EXPECT_NO_THROW((void)p.Value());
    EXPECT_NO_THROW((void)p.AsDateTime());
    p.SetAsInteger(pxtWord, 5);
    p.SetCount(0);
    EXPECT_EQ(p.Value(), "0");
    EXPECT_EQ(TXmlParam::Formats().ShortDateFormat, "dd.mm.yyyy");
}

// Text is stored at two bytes per UTF-16 unit, so kMaxXmlTextLength characters exactly fill the
// limit. One more character throws and leaves the old value in place.
TEST(XmlParam, TextLengthIsBoundedByTheByteCount) {
    TXmlParam p("v");
    std::string longest(kMaxXmlTextLength, 'x');
    p.SetValue(longest);
    EXPECT_EQ(p.Count(), 2 * kMaxXmlTextLength);
    EXPECT_THROW(p.SetValue(longest + "y"), EcvError);
    EXPECT_EQ(p.Value(), longest); // unchanged after the refusal
    // Four-byte characters take two units each.
    std::string emoji;
    // kMaxXmlTextLength / 2 + 1 characters of two units each exceed the limit. For example, with a
    // limit of 10, 6 characters need 12 units.
    for (std::size_t i = 0; i < kMaxXmlTextLength / 2 + 1; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_THROW(p.SetValue(emoji), EcvError);
}

// Each failing call must throw EcvError with exactly the given message. An empty hex code, a
// non-hex code and a code above 10FFFF in an entity are all rejected, and index 3 of a one-element
// list is out of bounds.
TEST(XmlConversionErrors, ThrowWithTheirMessages) {
    TxmlTEGList list(nullptr, nullptr);
    TxmlTEG* t = list.AddTEG("e");
    t->AddParam("n", "abc");
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        {"IntParamByName", [&] { (void)t->IntParamByName("n"); }, "'abc' is not a valid integer value"},
        {"HexParamByNameEx", [&] { (void)t->HexParamByNameEx("n", 1); }, "'abc' is not a valid integer value"},
        {"HexString write", [] { TXmlParam("h").SetHexString("12G4"); }, "'G4' is not a valid hexadecimal value"},
        {"entity", [] { (void)XmlDecodeEntities("a&#xZZ;b"); }, "'ZZ' is not a valid hexadecimal value"},
        {"empty entity", [] { (void)XmlDecodeEntities("&#x;"); }, "'' is not a valid hexadecimal value"},
        {"entity beyond Unicode", [] { (void)XmlDecodeEntities("&#x110000;"); }, "'110000' is not a valid hexadecimal value"},
        {"list index", [&] { (void)list.Items(3); }, "List index out of bounds (3)"},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EcvError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(XmlTEG, AttributeAccessByName) {
    TXmlObject doc;
    TxmlTEG* t = doc.TEGs().AddTEG("Pat");
    TXmlParam* first = t->AddParam("ID", "1");
    t->AddParam("Empty", "");
    // Adding an attribute under an existing name replaces that attribute's value and returns it,
    // so the count stays 2. The value 0x1F then reads as 31.
    EXPECT_EQ(t->AddParam("ID", "0x1F"), first); // replaced in place
    EXPECT_EQ(t->Params().Count(), 2);
    EXPECT_EQ(t->IntParamByName("ID"), 31);
    // A missing attribute reads as 0 or the given default, while an existing empty attribute
    // returns its empty text rather than the default.
    EXPECT_EQ(t->IntParamByName("Missing"), 0);
    EXPECT_EQ(t->IntParamByNameEx("Missing", -5), -5);
    EXPECT_EQ(t->ParamByNameEx("Missing", "def"), "def");
    EXPECT_EQ(t->ParamByNameEx("Empty", "def"), "");
    EXPECT_EQ(t->ParamByName("ID"), "0x1F");
    // By index: always appends, even when the name is there already.
    uint16_t id = doc.AddConst("ID");
    // Adding by index appends a second ID, and lookup by index still returns the first one.
    TXmlParam* second = t->AddParam(id);
    EXPECT_NE(second, first);
    EXPECT_EQ(t->Params().SearchByNameIndex(id), first);
    EXPECT_EQ(t->Params().Count(), 3);
}

TEST(XmlTEGList, OrderParentsAndOwnership) {
    TXmlObject doc;
    TxmlTEG* root = doc.TEGs().AddTEG("Root");
    EXPECT_EQ(doc.RootTEG(), root);
    doc.Clear();
    // RootTEG skips a leading ?xml element and returns the element after it.
    doc.TEGs().AddTEG("?xml");
    root = doc.TEGs().AddTEG("Root");
    EXPECT_EQ(doc.RootTEG(), root);
    EXPECT_EQ(root->ParentTEG(), nullptr);
    EXPECT_EQ(root->ParentXml(), &doc);
    TxmlTEGList& kids = root->SubTEGs();
    TxmlTEG* a = kids.AddTEG("A");
    TxmlTEG* b = kids.AddTEG("B");
    TxmlTEG* c = kids.AddTEG("C");
    a->SubTEGs().AddTEG("Deep")->SubTEGs().AddTEG("Deeper");
    EXPECT_EQ(a->ParentTEG(), root);
    EXPECT_EQ(a->SubTEGs()[0]->SubTEGs()[0]->ParentTEG(), a->SubTEGs()[0]);
    // Swap(0, 2) turns A, B, C into C, B, A. Deleting index 2 then destroys A together with its
    // Deep subtree.
    EXPECT_TRUE(kids.Swap(0, 2));
    EXPECT_EQ(kids.IndexOf(c), 0);
    EXPECT_EQ(kids.IndexOf(a), 2);
    kids.DeleteObject(2);
    EXPECT_EQ(kids.Count(), 2);
    EXPECT_EQ(kids.IndexOf(a), -1);
    EXPECT_EQ(kids[1], b);
    // SetData stores a caller's value as uintptr_t, and Data returns it unchanged.
    b->SetData(reinterpret_cast<uintptr_t>(&doc));
    EXPECT_EQ(b->Data(), reinterpret_cast<uintptr_t>(&doc));
    // Adds N0 to N5, each with one child. DeleteIf removes N1, N3 and N5 because the characters
    // '1', '3' and '5' have odd codes (49, 51, 53). It returns 3 and keeps the rest in order.
    for (int i = 0; i < 6; ++i) kids.AddTEG("N" + std::to_string(i))->SubTEGs().AddTEG("x");
    EXPECT_EQ(kids.DeleteIf([](const TxmlTEG& t) { return t.Name().starts_with("N") && t.Name()[1] % 2; }), 3);
    ASSERT_EQ(kids.Count(), 5);
    EXPECT_EQ(kids[2]->Name() + kids[3]->Name() + kids[4]->Name(), "N0N2N4");
    EXPECT_EQ(kids[1], b);
    // With five items, indices 5 and -1 are both out of range and throw.
    EXPECT_THROW(kids.Swap(0, 5), EcvError);
    EXPECT_THROW(kids.DeleteObject(-1), EcvError);
}

TEST(XmlTEGList, WithoutADocumentNamesStayAsGiven) {
    // With no document there is no name table: names keep the spelling given, indexes are 0, and
    // adding by index gives an empty name.
    TxmlTEGList list(nullptr, nullptr);
    TxmlTEG* t = list.AddTEG("Item");
    TxmlTEG* u = list.AddTEG("ITEM");
    EXPECT_EQ(t->Name(), "Item");
    EXPECT_EQ(u->Name(), "ITEM");
    EXPECT_EQ(t->NameIndex(), 0);
    EXPECT_EQ(t->ParentXml(), nullptr);
    TXmlParam* p = t->Params().Add("Key", "v");
    EXPECT_EQ(p->Name(), "Key");
    EXPECT_EQ(p->NameIndex(), 0);
    EXPECT_EQ(t->Params().Add(uint16_t{3})->Name(), "");
}

// Builds a chain 300000 levels deep, each level named by index 0, which is n.
TEST(XmlTEGList, DeepTreesAreTakenApartWithoutRecursion) {
    TXmlObject doc;
    TxmlTEG* t = doc.TEGs().AddTEG("n");
    for (int i = 0; i < 300000; ++i) t = t->SubTEGs().AddTEG(uint16_t{0});
    doc.Clear(); // would overflow the stack if destruction recursed
    EXPECT_EQ(doc.TEGs().Count(), 0);
}
