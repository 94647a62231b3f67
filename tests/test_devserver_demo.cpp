// The demo clinic: its shape as the client receives it, and its recordings.
#include "tests/devserver/DevserverHarness.h"

#include <chrono>

#include "devserver/DemoClinic.h"

using namespace corvena;
using namespace corvena::devserver;
using namespace corvena::devserver::testing;

TEST(DevserverDemo, ClinicShape) {
    ServerOptions o;
    o.Demo = true;
    auto t0 = std::chrono::steady_clock::now();
    ServerHarness server(o, false);
    server.Start();
    // Covers seeding the demo and starting the listener, measured only for the printout.
    auto seeded = std::chrono::steady_clock::now() - t0;
    // Informational here; the benchmark checks speed.
    std::printf("demo seeded and listening after %.0f ms\n",
                std::chrono::duration<double, std::milli>(seeded).count());

    server.SignInOk(kDemoLogin, kDemoPassword);
    Reply r = server.Cmd("gq_client", "&LM=" + Enc("30.12.1899 00:00:00"));
    TxmlTEG* client = r.InAuth("Client");
    ASSERT_NE(client, nullptr) << r.Body.substr(0, 500);
    EXPECT_FALSE(client->ParamByName("Title").empty());
    EXPECT_FALSE(client->ParamByName("City").empty());
    EXPECT_FALSE(client->ParamByName("Street").empty());

    auto staff = ById(client->SubTEGs().SearchByName("Staff"));
    auto regs = ById(client->SubTEGs().SearchByName("Regs"));
    auto pats = ById(client->SubTEGs().SearchByName("Pats"));
    auto invs = ById(client->SubTEGs().SearchByName("Invs"));
    auto recs = ById(client->SubTEGs().SearchByName("Recs"));
    EXPECT_EQ(staff.size(), 2u);
    ASSERT_EQ(regs.size(), 3u);
    EXPECT_EQ(pats.size(), 8u);
    int pending = 0;
    // Exactly one of the three recorders is pending.
    for (auto& [id, t] : regs) pending += t->IntParamByName("Status") == kStatusPending;
    EXPECT_EQ(pending, 1);

    bool cyrillic = false, latin = false;
    for (auto& [id, t] : pats) {
        std::string n = t->ParamByName("LastName");
        ASSERT_FALSE(n.empty());
        (static_cast<unsigned char>(n[0]) >= 0x80 ? cyrillic : latin) = true;
        EXPECT_EQ(n.find('?'), std::string::npos) << "lost in Windows-1251: " << n;
    }
    EXPECT_TRUE(cyrillic && latin);

    int open = 0, closed = 0;
    for (auto& [id, t] : invs) {
        (t->IntParamByName("State") == kInvOpen ? open : closed)++;
        // Every investigation must point at a patient, a recorder and a staff member that exist in
        // this reply.
        EXPECT_EQ(pats.count(t->ParamByName("pGUID")), 1u);
        EXPECT_EQ(regs.count(t->ParamByName("rGUID")), 1u);
        EXPECT_EQ(staff.count(t->ParamByName("dGUID")), 1u);
    }
    EXPECT_GE(open, 1);
    EXPECT_GE(closed, 1);

    EXPECT_GE(recs.size(), 35u);
    EXPECT_LE(recs.size(), 45u);
    int finger = 0, cable = 0;
    for (auto& [id, t] : recs) {
        EXPECT_EQ(invs.count(t->ParamByName("InvID")), 1u);
        int d = t->IntParamByName("Duration");
        // Finger recordings last 30 to 300 seconds, all others 10 to 120.
        if (t->IntParamByName("Entry") == kEntryFinger) {
            ++finger;
            EXPECT_TRUE(d >= 30 && d <= 300) << d;
        } else {
            ++cable;
            EXPECT_TRUE(d >= 10 && d <= 120) << d;
        }
    }
    EXPECT_GT(finger, 0);
    EXPECT_GT(cable, 0);

    // One recording of each kind downloads as a recording file of the size announced.
    std::set<int> entriesSeen;
    for (auto& [id, t] : recs) {
        int entry = t->IntParamByName("Entry");
        // Only the first recording of each Entry kind is downloaded.
        if (!entriesSeen.insert(entry).second) continue;
        Reply d = server.Get("/cv?act=gq_download&PID=" + server.PID + "&[RecID]=" + id);
        ASSERT_EQ(d.Status, 200);
        EXPECT_EQ(d.Body.substr(0, 2), "CV");
        // Channel count in the low nibble of byte 18.
        EXPECT_EQ(static_cast<unsigned char>(d.Body[18]) & 15, entry == kEntryCable ? 9 : 1);
        // Recordings are queried again so the announced RecSize can be compared with the bytes
        // actually downloaded.
        auto again = ById(server.Cmd("gq_rec", "&LM=" + Enc("30.12.1899 00:00:00")).InAuth("Recs"));
        EXPECT_EQ(static_cast<std::size_t>(again[id]->IntParamByName("RecSize")), d.Body.size());
    }
}

TEST(DevserverDemo, SeedsOnlyAnEmptyDatabase) {
    ServerOptions o;
    o.Demo = true;
    ServerHarness server(o, false);
    // A second seeding of the same database is refused, not doubled.
    ServerOptions again = o;
    again.Db = server.Dir() / "server.sqlite";
    again.Recordings = server.Dir() / "recordings";
    again.Port = 0;
    // A second app on the same database file with Demo set must not seed it a second time.
    ServerApp second(again);
    server.Start();
    server.SignInOk(kDemoLogin, kDemoPassword);
    auto pats = ById(server.Cmd("gq_pat", "&LM=" + Enc("30.12.1899 00:00:00")).InAuth("Pats"));
    // Still eight patients: the second seeding added none.
    EXPECT_EQ(pats.size(), 8u);
}
