/*
 * Checks the JSON export of the saved client database in two ways: the ClientsDatabaseJson
 * function, and the db-dump command run through test::RunTool. The same expected text must come
 * from both. A one-clinic reply is parsed into a client object, saved through TcvcConfig, and read
 * back by a second config on the same paths. Further cases cover an empty data root, an unreadable
 * database file, and the escaping and separator rules of JsonWriter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "client/cvcClient.h"
#include "config/ClientsDBJson.h"
#include "config/cvcConfig.h"
#include "tests/support/TestFiles.h"
#include "util/JsonWriter.h"
#include "xml/XMMF.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// This reply has Client as its root element and leaves many attributes out. The expected JSON
// therefore shows both converted values and the defaults for absent ones.
const char* const kReply = R"(<Client ID="C1" Title="Clinic &quot;No. 1&quot;" City="Tver" LastUpdate="05.02.2024 10:30:00">
   <Regs LastUpdate="05.02.2024 10:30:00"><Reg ID="AA01" Model="CV-01-02" RegNo="12345" State="1" CreateDate="01.01.2024" /></Regs>
   <Staff><Doc ID="D0" FirstName="Anna" LastName="Smirnova" Sex="1" /></Staff>
   <Pats><Pat ID="BB01" FirstName="Ivan" LastName="Petrov" Weight="80" Height="181" BirthDate="02.03.1970" Comment="line1&#xA;line2" /></Pats>
   <Invs><Inv ID="10" pGUID="BB01" dGUID="D0" rGUID="AA01" State="1" InvOpenDate="01.02.2024 08:00:00" /></Invs>
   <Recs><Rec ID="R1" InvID="10" RecNo="255" New="1" RecSize="20480" Duration="300" Entry="1" Registration="01.02.2024 09:00:00" RR="1000" LST="-15" /></Recs>
</Client>)";

// Derived values to note: RegNo 12345 is padded to nine digits, "000012345". RecNo 255 becomes
// eight hex digits, "000000FF". Dates in dd.mm.yyyy form become ISO text. The entity &#xA; becomes
// \n. Absent dates and LastUpdate values are null, and absent text is "". The absent QR, PQ and QT
// come out as 65535, and DST as -32768.
const char* const kExpected =
    R"({"clients":[{"ID":"C1","Title":"Clinic \"No. 1\"","Descr":"","Appt":"","Region":"","Country":"","Street":"",)"
    R"("District":"","House":"","LangID":"","Zip":"","Telephone":"","Email":"","Site":"","City":"Tver",)"
    R"("LastUpdate":"2024-02-05T10:30:00",)"
    R"("Regs":{"LastUpdate":"2024-02-05T10:30:00","items":[{"ID":"AA01","Model":"CV-01-02","RegNo":"000012345",)"
    R"("Status":0,"State":1,"CreateDate":"2024-01-01T00:00:00"}]},)"
    R"("Staff":{"LastUpdate":null,"items":[{"ID":"D0","FirstName":"Anna","LastName":"Smirnova","MiddleName":"",)"
    R"("CreateDate":null,"Email":"","Telephone":"","Status":0,"Sex":1,"BirthDate":null}]},)"
    R"("Pats":{"LastUpdate":null,"items":[{"ID":"BB01","FirstName":"Ivan","LastName":"Petrov","MiddleName":"",)"
    R"("Weight":80,"Height":181,"Email":"","Telephone":"","Comment":"line1\nline2","Status":0,"Sex":0,)"
    R"("BirthDate":"1970-03-02T00:00:00","CreateDate":null}]},)"
    R"("Invs":{"LastUpdate":null,"items":[{"ID":"10","pGUID":"BB01","dGUID":"D0","rGUID":"AA01","State":1,)"
    R"("Status":0,"InvOpenDate":"2024-02-01T08:00:00","InvCloseDate":null}]},)"
    R"("Recs":{"LastUpdate":null,"items":[{"ID":"R1","InvID":"10","RecNo":"000000FF","Diagnosis":"","Status":0,)"
    R"("New":1,"RecSize":20480,"Reception":null,"RecDate":null,"Registration":"2024-02-01T09:00:00",)"
    R"("Duration":300,"Entry":1,"RR":1000,"QR":65535,"PQ":65535,"QT":65535,"LST":-15,"DST":-32768}]}}]})";

using test::TempDir;

// Loads the reply's root Client element into a client with ID "C1", hands it to a config on
// aPaths, and writes the config to disk. A later config built on the same paths must see it.
void WriteDatabase(const TDataPaths& aPaths) {
    TcvcConfig cfg(aPaths);
    TXmlObject reply;
    reply.LoadFromText(kReply);
    TClientObject cl("C1");
    cl.LoadFromXML(*reply.RootTEG());
    cfg.SaveClient(cl);
    cfg.SaveToFile();
}

} // namespace

TEST(DbDump, PrintsTheDatabaseAsJson) {
    TempDir dir;
    TDataPaths paths(dir.Path());
    WriteDatabase(paths);
    // A fresh config is built here so the JSON comes from what was written to disk, not from the
    // object that saved it.
    TcvcConfig cfg(paths);
    EXPECT_EQ(ClientsDatabaseJson(cfg), kExpected);

    test::ShellResult r = test::RunTool("db-dump --data-dir " + dir.Path().string());
    EXPECT_EQ(r.Status, 0);
    // The command prints the same JSON followed by one newline and exits with status 0.
    EXPECT_EQ(r.Output, std::string(kExpected) + "\n");
}

// An empty data root prints an empty client list with status 0. A short unreadable file at
// Data/ClientsDB.xmmf makes the tool exit with status 1 and print its error instead of JSON.
TEST(DbDump, EmptyAndBrokenDatabases) {
    TempDir dir;
    test::ShellResult empty = test::RunTool("db-dump --data-dir " + dir.Path().string());
    EXPECT_EQ(empty.Status, 0);
    EXPECT_EQ(empty.Output, "{\"clients\":[]}\n");

    fs::create_directories(dir.Path() / "Data");
    std::ofstream(dir.Path() / "Data" / "ClientsDB.xmmf", std::ios::binary) << "XMMZ\x01\x00";
    test::ShellResult broken = test::RunTool("db-dump --data-dir " + dir.Path().string());
    EXPECT_EQ(broken.Status, 1);
    EXPECT_EQ(broken.Output, "corvena-tool: No correct XMMF file found\n");
}

TEST(JsonWriter, EscapesAndPlacesSeparators) {
    JsonWriter w;
    w.BeginObject();
    // The explicit length of 14 bytes covers the quote, backslash, newline, tab, control byte
    // 0x01, a two-byte UTF-8 sequence and a lone 0xFF byte.
    w.Member("text", std::string_view("q\" b\\ \n\t\x01 \xD0\x96 \xFF", 14));
    // Key returns the writer, so calls chain. The infinite double must be written as null.
    w.Key("list").BeginArray().Int(-5).UInt(4294967295u).Double(0.5).Double(1.0 / 0.0).Bool(true).Null().EndArray();
    w.Key("empty").BeginObject().EndObject();
    w.EndObject();
    EXPECT_EQ(w.Text(), "{\"text\":\"q\\\" b\\\\ \\n\\t\\u0001 \xD0\x96 \xEF\xBF\xBD\","
                        "\"list\":[-5,4294967295,0.5,null,true,null],\"empty\":{}}");
}
