/*
 * Checks the constant list: the shared list starts with the English texts at the expected indexes,
 * writes past the end grow a list, reads outside it throw an EcvError that names the index, and
 * Initialize clears the list and refills it through OnDefault.
 */
#include <gtest/gtest.h>

#include "locale/CVcConsts.h"
#include "util/cvError.h"

using namespace corvena;

TEST(ConstList, StartsWithTheEnglishTable)
{
    const TConstList& l = ConstList();
    // The shared list holds exactly kConstCount entries, so every index checked below is in range.
    ASSERT_EQ(l.Count(), kConstCount);
    struct Case { int Index; const char* Text; };
    const Case cases[] = {
        {0, "Recorders"}, {4, " - new"}, {5, ""},  // 5: not in the table
        {90, "\xD0\xA1losing date"},                // Cyrillic capital Es first
        {144, "\xCE\x94ST"}, {302, "Do you really want to reprocessed record"},
    };
    for (const Case& c : cases) EXPECT_EQ(l.Items(c.Index), c.Text) << c.Index;
}

TEST(ConstList, WritesGrowTheListAndReadsOutsideItThrow)
{
    TConstList l;
    EXPECT_EQ(l.Count(), 0);
    l.SetItem(4, "four");
    // Writing index 4 into an empty list grows it to 5 entries, and the gap from 0 to 3 reads as
    // empty strings.
    EXPECT_EQ(l.Count(), 5);
    EXPECT_EQ(l.Items(3), "");
    EXPECT_EQ(l.Items(4), "four");
    struct Case { int Index; const char* Message; };
    for (const Case& c : {Case{5, "List index out of bounds (5)"}, Case{-1, "List index out of bounds (-1)"}}) {
        try {
            (void)l.Items(c.Index);
            ADD_FAILURE() << "no error for " << c.Index;
        } catch (const EcvError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    EXPECT_THROW(l.SetItem(-1, "x"), EcvError);

    l.OnDefault = &FillEnglishDefaults;
    l.Initialize();  // clears first: the written entry is replaced by the default
    EXPECT_EQ(l.Count(), kConstCount);
    EXPECT_EQ(l.Items(4), " - new");
}
