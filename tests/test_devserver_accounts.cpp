// Accounts and sessions of corvena-server: what the database keeps of a
// password, and the idle limit of a session as the command line sets it.
#include "tests/devserver/DevserverHarness.h"

#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "devserver/DemoClinic.h"
#include "devserver/ReplyBuilder.h"

using namespace corvena;
using namespace corvena::devserver;
using namespace corvena::devserver::testing;

namespace {

const std::string kAllTime = Enc("30.12.1899 00:00:00");

// The account table as stored, read past the service's own code.
std::map<std::string, std::string> StoredHashes(const std::filesystem::path& aDb) {
    std::map<std::string, std::string> hashes;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(aDb.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << aDb;
        sqlite3_close(db);
        return hashes;
    }
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT login, pwhash FROM account", -1, &st, nullptr), SQLITE_OK);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        hashes[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return hashes;
}

std::string FileText(const std::filesystem::path& aFile) {
    std::ifstream f(aFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>" split at '$'.
std::vector<std::string> HashFields(const std::string& aHash) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t dollar; (dollar = aHash.find('$', start)) != std::string::npos; start = dollar + 1)
        fields.push_back(aHash.substr(start, dollar - start));
    fields.push_back(aHash.substr(start));
    return fields;
}

} // namespace

TEST(DevserverAccounts, PasswordsAreKeptAsSaltedArgon2idHashesOnly) {
    const std::string password = "s3cret Пароль";
    ServerOptions o;
    o.Demo = true;
    ServerHarness server(o, false);
    ClinicStore& st = server.Store();
    int64_t clinic = st.ClinicIdOf(st.FirstClinicGuid());
    st.CreateAccount("doc", password, clinic);
    st.CreateAccount("nurse", password, clinic); // the same password, another salt

    auto hashes = StoredHashes(server.Dir() / "server.sqlite");
    ASSERT_EQ(hashes.size(), 3u);
    const std::string params = "m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) +
                               ",t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ",p=1";
    const std::map<std::string, std::string> passwords = {{kDemoLogin, kDemoPassword}, {"doc", password},
                                                          {"nurse", password}};
    for (const auto& [login, hash] : hashes) {
        SCOPED_TRACE(login);
        ASSERT_EQ(passwords.count(login), 1u);
        const std::string& plain = passwords.at(login);
        auto fields = HashFields(hash);
        ASSERT_EQ(fields.size(), 6u) << hash;
        EXPECT_EQ(fields[0], "");
        EXPECT_EQ(fields[1], "argon2id");
        EXPECT_EQ(fields[2], "v=19");
        EXPECT_EQ(fields[3], params);
        EXPECT_GE(fields[4].size(), 22u); // 16 bytes of salt, unpadded base64
        EXPECT_GE(fields[5].size(), 43u); // 32 bytes of hash
        EXPECT_LT(hash.size(), static_cast<std::size_t>(crypto_pwhash_STRBYTES));
        EXPECT_EQ(hash.find(plain), std::string::npos);
        EXPECT_EQ(hash.find(ReverseCharacters(plain)), std::string::npos);
        // What is hashed is the password itself, not the reversed form on the wire.
        EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), plain.data(), plain.size()), 0);
        const std::string wire = ReverseCharacters(plain);
        EXPECT_NE(crypto_pwhash_str_verify(hash.c_str(), wire.data(), wire.size()), 0);
        EXPECT_NE(crypto_pwhash_str_verify(hash.c_str(), "", 0), 0);
        EXPECT_EQ(crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                 crypto_pwhash_MEMLIMIT_INTERACTIVE),
                  0);
    }
    EXPECT_NE(hashes["doc"], hashes["nurse"]);
    EXPECT_NE(HashFields(hashes["doc"])[4], HashFields(hashes["nurse"])[4]);

    // Nowhere in the database's files, in either form.
    std::string stored;
    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::filesystem::path f = server.Dir() / (std::string("server.sqlite") + suffix);
        if (std::filesystem::exists(f)) stored += FileText(f);
    }
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(password), std::string::npos);
    EXPECT_EQ(stored.find(ReverseCharacters(password)), std::string::npos);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    // And the stored hash is what signs in.
    server.Start();
    server.SignInOk("nurse", password);
    Reply wrong = server.SignIn("nurse", "s3cret");
    ASSERT_NE(wrong.Top("Account"), nullptr);
    EXPECT_EQ(wrong.Top("Account")->ParamByName("info"), kInfoWrongLogin);
}

// The idle limit from the command line reaches the sessions: exactly at the
// limit a session lives on (and its use restarts the limit); past it, its PID is wrong.
TEST(DevserverAccounts, SessionIdleLimitFromTheCommandLine) {
    ServerOptions o = ParseServerOptions({"--db", "unused.sqlite", "--demo", "--session-idle", "2"});
    ASSERT_EQ(o.SessionIdleSeconds, 2);
    ServerHarness server(o, false);
    server.Start();
    auto start = SessionTable::Clock::now();
    auto offsetMs = std::make_shared<std::atomic<int>>(0);
    server.App().Sessions().SetClockForTesting(
        [start, offsetMs] { return start + std::chrono::milliseconds(offsetMs->load()); });
    server.SignInOk(kDemoLogin, kDemoPassword);
    *offsetMs = 2000;
    EXPECT_EQ(server.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "");
    *offsetMs = 4000;
    EXPECT_EQ(server.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "");
    *offsetMs = 6001;
    Reply expired = server.Cmd("gq_reg", "&LM=" + kAllTime);
    EXPECT_EQ(expired.AuthInfo(), "error 2: PID is wrong");
    EXPECT_EQ(expired.InAuth("Regs"), nullptr);
    // Forgotten, not only refused once.
    *offsetMs = 0;
    EXPECT_EQ(server.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "error 2: PID is wrong");
    // A new sign-in gets a working session.
    server.SignInOk(kDemoLogin, kDemoPassword);
    EXPECT_EQ(server.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "");
}

// One second on the wall clock: the PID expires on its own, a download
// then answers 403 without a body, and a new sign-in serves again.
TEST(DevserverAccounts, ShortIdleLimitExpiresOnTheWallClock) {
    ServerHarness server(ParseServerOptions({"--db", "unused.sqlite", "--demo", "--session-idle", "1"}), false);
    server.Start();
    server.SignInOk(kDemoLogin, kDemoPassword);
    Reply fresh = server.Cmd("gq_client", "&LM=" + kAllTime);
    ASSERT_EQ(fresh.AuthInfo(), "");
    auto recs = ById(fresh.InAuth("Client") ? fresh.InAuth("Client")->SubTEGs().SearchByName("Recs") : nullptr);
    ASSERT_FALSE(recs.empty());
    const std::string recId = recs.begin()->first;
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(server.Cmd("gq_reg", "&LM=" + kAllTime).AuthInfo(), "error 2: PID is wrong");
    Reply download = server.Cmd("gq_download", "&[RecID]=" + recId);
    EXPECT_EQ(download.Status, 403);
    EXPECT_TRUE(download.Body.empty());
    server.SignInOk(kDemoLogin, kDemoPassword);
    EXPECT_EQ(server.Cmd("gq_download", "&[RecID]=" + recId).Status, 200);
}
