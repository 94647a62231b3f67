// The owning list: which items die, in which order, and which survive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/WList.h"

using namespace corvena;

namespace {

// Appends its name to the shared log when destroyed, so the log records which objects died and in
// what order.
struct Tracked {
    Tracked(std::vector<std::string>& aLog, std::string aName) : Log(aLog), Name(std::move(aName)) {}
    ~Tracked() { Log.push_back(Name); }
    std::vector<std::string>& Log;
    std::string Name;
};

using Log = std::vector<std::string>;

// Adds one owned Tracked per name, in the given order.
void Fill(TObjectList<Tracked>& aList, Log& aLog, std::initializer_list<const char*> aNames) {
    for (const char* n : aNames) aList.Add(std::make_unique<Tracked>(aLog, n));
}

} // namespace

TEST(ObjectList, ClearDestroysFromTheLastItemToTheFirst) {
    Log log;
    {
        TObjectList<Tracked> list;
        Fill(list, log, {"a", "b", "c"});
        // Clear destroys from the last item back, so a, b and c are logged as c, b, a. The list
        // stays usable for the items added next.
        list.Clear();
        EXPECT_EQ(log, (Log{"c", "b", "a"}));
        EXPECT_EQ(list.Count(), 0);
        Fill(list, log, {"d", "e"});
    }
    // The destructor clears in the same order.
    EXPECT_EQ(log, (Log{"c", "b", "a", "e", "d"}));
}

TEST(ObjectList, DeleteDestroysOnlyThatItemAndExtractHandsItOver) {
    Log log;
    TObjectList<Tracked> list;
    Fill(list, log, {"a", "b", "c", "d"});
    // Trace: the list starts as a, b, c, d, and deleting index 1 destroys b. Extract(0) hands a to
    // kept without destroying it, leaving c, d. Exchange makes it d, c, and Insert puts x at 1,
    // giving d, x, c.
    list.DeleteObject(1);
    EXPECT_EQ(log, (Log{"b"}));
    std::unique_ptr<Tracked> kept = list.Extract(0);
    EXPECT_EQ(log, (Log{"b"}));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0]->Name, "c");
    EXPECT_EQ(list.IndexOf(kept.get()), -1);
    list.Exchange(0, 1);
    EXPECT_EQ(list[0]->Name, "d");
    EXPECT_EQ(list.IndexOf(list[1]), 1);
    list.Insert(1, std::make_unique<Tracked>(log, "x"));
    EXPECT_EQ(list[1]->Name, "x");
    // Moving a list in destroys what the target held, nothing of the source.
    TObjectList<Tracked> other;
    Fill(other, log, {"y"});
    // Move assignment destroys the target's d, x, c from the last back, logging c, x, d. It takes
    // y over without destroying it.
    list = std::move(other);
    EXPECT_EQ(log, (Log{"b", "c", "x", "d"}));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->Name, "y");
}

TEST(ReferenceList, RemovingAReferenceLeavesTheItemAlive) {
    Log log;
    Tracked a(log, "a"), b(log, "b");
    // This list doesn't own its items: it holds plain pointers to the stack objects a and b, and
    // it may hold the same pointer twice.
    TszList<Tracked> refs;
    refs.Add(&a);
    refs.Add(&b);
    refs.Add(&a);
    EXPECT_TRUE(refs.Remove(&a));  // the first occurrence only
    EXPECT_EQ(refs.Count(), 2);
    EXPECT_EQ(refs.IndexOf(&a), 1);
    EXPECT_FALSE(refs.Remove(nullptr));
    // Clear drops the pointers only and runs no destructor, so the log stays empty until a and b
    // leave scope.
    refs.Clear();
    EXPECT_TRUE(log.empty());
}
