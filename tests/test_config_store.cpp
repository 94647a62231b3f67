/*
 * Tests for the client's on-disk configuration: the password scrambler, TcvcConfig reading and
 * writing its XML config file and clients database, and where the data root and the files below it
 * are placed. Each TEST_F gets a fresh temporary folder through the ConfigStore fixture, whose
 * TDataPaths points every file below that folder. Most tests write through one TcvcConfig, call
 * SaveToFile, then build a second TcvcConfig on the same paths to check what a later start reads
 * back. Some tests instead hand-write config.xml in Windows-1251 first, to check how the
 * constructor treats given input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "client/cvcClient.h"
#include "config/DataRoot.h"
#include "config/PasswordScrambler.h"
#include "config/cvcConfig.h"
#include "util/FileIO.h"
#include "util/TextCodec.h"
#include "util/cvError.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// Owns a unique folder under the system temp directory for one test and deletes it with everything
// inside when the test ends.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "corvena-config-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access.
        fPath = ::mkdtemp(tmpl.data());
    }
    // Error-code overloads are used so the destructor does not throw if a test already removed or
    // locked the folder.
    ~TempDir() {
        std::error_code ec;
        // Write permission is restored first because one test leaves the config folder read and
        // execute only, and remove_all could not delete entries below it otherwise.
        fs::permissions(fPath, fs::perms::owner_all, ec);
        fs::remove_all(fPath, ec);
    }
    const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

// Files on disk are Windows-1251, so the bytes are converted to UTF-8 before tests compare them
// with string literals.
std::string ReadText(const fs::path& p) {
    auto b = ReadFileBytes(p);
    return Cp1251ToUtf8(std::string(b.begin(), b.end()));
}

// Parent folders are created so a config file can be planted before any TcvcConfig has made its
// folders; the text is stored as Windows-1251, matching what the client reads.
void WriteText(const fs::path& p, const std::string& aUtf8) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << Utf8ToCp1251(aUtf8);
}

// Attribute names in document order, so tests can check the order attributes are written in, not
// only that they exist.
std::vector<std::string> AttrNames(const TxmlTEG& e) {
    std::vector<std::string> n;
    for (const auto& p : e.Params()) n.push_back(p->Name());
    return n;
}

// Masks to the nine rwx bits, dropping file type and setuid/sticky bits, so 0600 compares
// directly; a failed stat leaves st zeroed and yields 0.
unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Members are built in declaration order, so dir exists before paths is built from its path;
// swapping the two lines would pass an empty path.
class ConfigStore : public ::testing::Test {
protected:
    TempDir dir;
    TDataPaths paths{dir.Path()};
};

} // namespace

TEST(PasswordScrambler, RoundTripsAndGrowsByAQuarter) {
    struct Case { std::string plain; std::size_t length; };
    // Expected lengths are ceil(4n/3) of the Windows-1251 byte count: 4 bytes give 6, 14 give 19,
    // and the six-letter word is 12 bytes in UTF-8 but 6 in Windows-1251, hence 8.
    const Case cases[] = {{"", 0}, {"a", 2}, {"ab", 3}, {"abc", 4}, {"abcd", 6}, {"secret-Pass_42", 19},
                          {"\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", 8}}; // "Пароль"
    for (const Case& c : cases) {
        std::string s = ScramblePassword(c.plain);
        EXPECT_EQ(s.size(), c.length) << c.plain;
        EXPECT_EQ(UnscramblePassword(s), c.plain);
        if (!c.plain.empty()) {
            // The plain text must not appear inside its scrambled form.
            EXPECT_EQ(s.find(c.plain), std::string::npos);
        }
        // Every output character comes from the 64-character alphabet checked at the end of the
        // test.
        for (char ch : s) EXPECT_NE(kPasswordScrambler.Alphabet.find(ch), std::string_view::npos);
    }
    // Fixed output: passwords saved by earlier runs must keep reading back.
    EXPECT_EQ(ScramblePassword("abc"), ScramblePassword("abc"));
    // Pinned output: any change to the scrambling makes passwords saved by earlier runs
    // unreadable.
    EXPECT_EQ(ScramblePassword("password"), "imhhRm-13A8");
    // Characters Windows-1251 cannot hold are not kept.
    EXPECT_EQ(UnscramblePassword(ScramblePassword("a\xE4\xB8\xAD")), "a?");
    // Damaged values read back as some text instead of failing.
    EXPECT_NO_THROW(UnscramblePassword("!!!!!"));
    EXPECT_EQ(kPasswordScrambler.Alphabet.size(), 64u);
}

TEST_F(ConfigStore, FirstRunWritesBothFilesInTheManagersOrder) {
    {
        // The first TcvcConfig lives in its own block so its destructor runs before the files are
        // inspected.
        TcvcConfig cfg(paths);
        EXPECT_TRUE(cfg.Logins().empty());
        EXPECT_EQ(cfg.LastcGUID(), "");
        // What the manager does on a first run, in its order.
        cfg.SetKnownVersion("0.2.0.1245");
        cfg.SetLanguage("English.xmmf");
        TClientObject cl("ABCD");
        cfg.SaveClient(cl);
        cfg.SetLastLogin("doctor");
        cfg.SetAutoSynch(true);
        cfg.SetSavePass(true);
        cfg.LoginVal("doctor", "pw", "ABCD");
        // Reading the connection settings with no profile present creates one, which is why
        // ConnectionProfile ends up as the last attribute and a second child element.
        TConnectionSettings s = cfg.ConSettings();
        EXPECT_TRUE(s.Direct);
        // Saving the same client twice still leaves a single Client element in the database.
        cfg.SaveClient(cl);
        cfg.SaveToFile();
    }
    ASSERT_TRUE(fs::exists(paths.ConfigFile()));
    ASSERT_TRUE(fs::exists(paths.ClientsDB()));
    // Both hold private data: saved passwords, patients.
    EXPECT_EQ(ModeOf(paths.ConfigFile()), 0600u);
    EXPECT_EQ(ModeOf(paths.ClientsDB()), 0600u);

    TXmlObject doc;
    ASSERT_TRUE(doc.LoadFromFile(paths.ConfigFile()));
    TxmlTEG* config = doc.RootTEG();
    ASSERT_EQ(config->Name(), "config");
    const std::vector<std::string> order = {"KnownVersion", "Language", "LastLogin",
                                            "AutoSynch",    "SavePass", "ConnectionProfile"};
    // Attributes keep the order of the setter calls above, with ConnectionProfile appended when
    // the settings were first read.
    EXPECT_EQ(AttrNames(*config), order);
    EXPECT_EQ(config->ParamByName("ConnectionProfile"), "profile1");
    ASSERT_EQ(config->SubTEGs().Count(), 2);
    EXPECT_EQ(config->SubTEGs()[0]->Name(), "Logins");
    EXPECT_EQ(config->SubTEGs()[0]->SubTEGs().Count(), 1);
    EXPECT_EQ(config->SubTEGs()[1]->Name(), "ConnectionProfile");
    EXPECT_EQ(config->SubTEGs()[1]->ParamByName("Name"), "profile1");
    std::string text = ReadText(paths.ConfigFile());
    // The file must start with this exact declaration and a CRLF line end, followed by the root
    // element.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n<config ", 0), 0u) << text;

    TXmlObject db;
    ASSERT_TRUE(db.LoadFromFile(paths.ClientsDB()));
    ASSERT_EQ(db.RootTEG()->Name(), "Clients");
    EXPECT_EQ(db.RootTEG()->SubTEGs().Count(), 1);

    // The next start reads it all back.
    TcvcConfig again(paths);
    EXPECT_EQ(again.Logins(), std::vector<std::string>{"doctor"});
    // The cGUID comes from the third argument of LoginVal.
    EXPECT_EQ(again.LastcGUID(), "ABCD");
    std::string login, pass;
    again.LastLoginVal(login, pass);
    EXPECT_EQ(login, "doctor");
    EXPECT_EQ(pass, "pw");
    EXPECT_TRUE(again.AutoSynch());
    EXPECT_EQ(again.ClientIDs(), std::vector<std::string>{"ABCD"});
    // Nothing is left behind by the atomic writes.
    int files = 0;
    // Anything beyond the two files, such as a leftover temporary from a write, would raise the
    // count.
    for (auto& e : fs::recursive_directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(ConfigStore, LoginsAndSavedPasswords) {
    TcvcConfig cfg(paths);
    cfg.SetSavePass(true);
    cfg.LoginVal("anna", "first", "G1");
    cfg.LoginVal("anna", "second", "G2");
    cfg.LoginVal("boris", "b", "G3");
    TxmlTEG* logins = cfg.ConfigTEG().SubTEGs().SearchByName("Logins");
    // The second LoginVal for anna updated her existing element rather than adding one.
    ASSERT_EQ(logins->SubTEGs().Count(), 2); // the same user twice is one login
    EXPECT_EQ(cfg.Pass("anna"), "second");
    // The update also replaced the cGUID, G1 becoming G2.
    EXPECT_EQ(logins->SubTEGs()[0]->ParamByName("cGUID"), "G2");
    // The stored attribute holds the scrambled form, not the plain password.
    EXPECT_NE(logins->SubTEGs()[0]->ParamByName("Password"), "second");
    // Logins() reflects only what was read from disk when the object was constructed, so logins
    // added afterwards are not listed.
    EXPECT_TRUE(cfg.Logins().empty()); // the list is the one read at creation

    // Saving switched off: the stored password is emptied, not kept.
    cfg.SetSavePass(false);
    cfg.LoginVal("anna", "third", "G2");
    ASSERT_NE(logins->SubTEGs()[0]->Params().SearchByName("Password"), nullptr);
    EXPECT_EQ(logins->SubTEGs()[0]->ParamByName("Password"), "");
    EXPECT_EQ(cfg.Pass("anna"), "");
    // A new login with saving off has no password attribute at all.
    cfg.LoginVal("carl", "c", "G4");
    // Index 2 is carl, after anna and boris.
    EXPECT_EQ(logins->SubTEGs()[2]->Params().SearchByName("Password"), nullptr);
    EXPECT_EQ(cfg.Pass("nobody"), "");
}

TEST_F(ConfigStore, DuplicateLoginsPickFirstAndLast) {
    // Two Login elements for the same user with different cGUIDs and scrambled passwords.
    WriteText(paths.ConfigFile(), "<config LastLogin=\"u\">\n"
                                  "<Logins><Login User=\"u\" cGUID=\"FIRST\" Password=\"" +
                                      ScramblePassword("p1") +
                                      "\" /><Login User=\"u\" cGUID=\"LAST\" Password=\"" + ScramblePassword("p2") +
                                      "\" /></Logins></config>");
    TcvcConfig cfg(paths);
    // Logins() lists both entries, one per element.
    EXPECT_EQ(cfg.Logins(), (std::vector<std::string>{"u", "u"}));
    // The cGUID comes from the first matching element while the password below comes from the
    // last, so duplicates split between them.
    EXPECT_EQ(cfg.LastcGUID(), "FIRST");
    EXPECT_EQ(cfg.Pass("u"), "p2");
}

TEST_F(ConfigStore, ConnectionProfiles) {
    {
        // An empty attribute: set to "profile1", profile appended, defaults read.
        WriteText(paths.ConfigFile(), "<config ConnectionProfile=\"\" />");
        TcvcConfig cfg(paths);
        TConnectionSettings s = cfg.ConSettings();
        EXPECT_TRUE(s.Direct);
        EXPECT_FALSE(s.Authentication);
        EXPECT_EQ(s.Port, 0);
        EXPECT_EQ(cfg.ConnectionProfile(), "profile1");
        ASSERT_EQ(cfg.ConfigTEG().SubTEGs().Count(), 1);
        EXPECT_EQ(cfg.ConfigTEG().SubTEGs()[0]->ParamByName("Name"), "profile1");

        // As the reads in the next block show, the braces fill Authentication, Port, Server,
        // Username, Password and Direct in that order.
        s = {true, 3128, "proxy.local", "pu", "proxy-secret", false};
        cfg.SetConSettings(s);
        cfg.SaveToFile();
        // The proxy password is not written in plain text.
        EXPECT_EQ(ReadText(paths.ConfigFile()).find("proxy-secret"), std::string::npos);
    }
    {
        TcvcConfig cfg(paths);
        TConnectionSettings s = cfg.ConSettings();
        EXPECT_TRUE(s.Authentication);
        EXPECT_EQ(s.Port, 3128);
        EXPECT_EQ(s.Server, "proxy.local");
        EXPECT_EQ(s.Username, "pu");
        EXPECT_EQ(s.Password, "proxy-secret");
        EXPECT_FALSE(s.Direct);
        TxmlTEG* p = cfg.ConfigTEG().SubTEGs()[0];
        const std::vector<std::string> order = {"Name", "Direct", "Server", "Port", "Username", "Password",
                                                "Authentication"};
        EXPECT_EQ(AttrNames(*p), order);
        // True is written as "-1", which the reader accepts back as true.
        EXPECT_EQ(p->ParamByName("Authentication"), "-1");
    }
    {
        // A profile named but missing is created once, under that name.
        WriteText(paths.ConfigFile(), "<config ConnectionProfile=\"office\" />");
        TcvcConfig cfg(paths);
        // Two reads of the settings must not append two profiles.
        cfg.ConSettings();
        cfg.ConSettings();
        ASSERT_EQ(cfg.ConfigTEG().SubTEGs().Count(), 1);
        EXPECT_EQ(cfg.ConfigTEG().SubTEGs()[0]->ParamByName("Name"), "office");
    }
}

TEST_F(ConfigStore, BooleanAndPortTexts) {
    struct Case { const char* direct; const char* port; bool ok; bool direct_value; const char* message; };
    const Case cases[] = {
        {"-1", "80", true, true, ""},
        {"1", "$50", true, true, ""},
        {"True", "8080", true, true, ""},
        {"false", "8080", true, false, ""},
        {"0", "8080", true, false, ""},
        {"yes", "8080", false, false, "'yes' is not a valid boolean value"},
        {"0", "80a", false, false, "'80a' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        // Each case rewrites the file and builds a fresh config, so no case sees another's state.
        WriteText(paths.ConfigFile(), std::string("<config ConnectionProfile=\"p\"><ConnectionProfile Name=\"p\" Direct=\"") +
                                          c.direct + "\" Port=\"" + c.port + "\" /></config>");
        TcvcConfig cfg(paths);
        if (c.ok) {
            TConnectionSettings s = cfg.ConSettings();
            EXPECT_EQ(s.Direct, c.direct_value) << c.direct;
        } else {
            try {
                cfg.ConSettings();
                // Reached only when ConSettings did not throw for an invalid value.
                ADD_FAILURE() << "no error for " << c.message;
            } catch (const EcvError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST_F(ConfigStore, AttributesAndTheirDefaults) {
    WriteText(paths.ConfigFile(), "<config AutoSynch=\"true\" SavePass=\"-1\">\n"
                                  "   <Clients><Client ID=\"OLD\" /></Clients>\n</config>");
    TcvcConfig cfg(paths);
    // Only "1" is on.
    EXPECT_FALSE(cfg.AutoSynch());
    EXPECT_FALSE(cfg.SavePass());
    EXPECT_EQ(cfg.ServiceUrl(), "http://127.0.0.1:8080");
    cfg.SetServiceUrl("http://ecg.example:9000");
    cfg.SetLanguage("Deutsch.xmmf");
    // Setting the language twice keeps one attribute holding the last value.
    cfg.SetLanguage("English.xmmf");
    cfg.SaveToFile();
    std::string text = ReadText(paths.ConfigFile());
    // A "Clients" element inside "config" is gone after the next save.
    EXPECT_EQ(text.find("Clients"), std::string::npos) << text;
    TcvcConfig again(paths);
    EXPECT_EQ(again.ServiceUrl(), "http://ecg.example:9000");
    EXPECT_EQ(again.Language(), "English.xmmf");
    // The two attributes read from the file plus the two set above; the stray Clients element was
    // not kept.
    EXPECT_EQ(AttrNames(again.ConfigTEG()).size(), 4u);
}

TEST_F(ConfigStore, WebAddressHasADefaultAndIsKept) {
    TcvcConfig cfg(paths);
    EXPECT_EQ(cfg.WebAddress(), "www.corvena.com");
    cfg.SetWebAddress("https://ecg.example.org");
    cfg.SaveToFile();
    TcvcConfig again(paths);
    EXPECT_EQ(again.WebAddress(), "https://ecg.example.org");
    // Cleared, the default is back.
    again.SetWebAddress("");
    EXPECT_EQ(again.WebAddress(), "www.corvena.com");
}

TEST_F(ConfigStore, ClientsAreStoredAndReplacedById) {
    TcvcConfig cfg(paths);
    TClientObject a("AAAA"), b("BBBB");
    a.SetTitle("First");
    b.SetTitle("Second");
    cfg.SaveClient(a);
    cfg.SaveClient(b);
    a.SetTitle("First, renamed");
    // Saving AAAA again replaces its element in place, so the order of IDs stays AAAA, BBBB.
    cfg.SaveClient(a);
    EXPECT_EQ(cfg.ClientIDs(), (std::vector<std::string>{"AAAA", "BBBB"}));
    cfg.SaveToFile();

    TcvcConfig again(paths);
    TClientObject a2("AAAA"), none("CCCC");
    again.LoadClient(a2);
    EXPECT_EQ(a2.Title(), "First, renamed");
    none.SetTitle("kept");
    // Loading an ID that is not stored leaves the object untouched.
    again.LoadClient(none);
    EXPECT_EQ(none.Title(), "kept");

    // A clinic that cannot be written leaves its stored element as it was.
    auto doc = std::make_unique<TXmlObject>();
    // A client with one investigation and one recording, so there is a record whose number can be
    // made invalid.
    doc->LoadFromText(R"(<Client ID="AAAA"><Invs><Inv ID="1" State="1" /></Invs><Recs><Rec ID="R" InvID="1" /></Recs></Client>)");
    a2.LoadFromXML(*doc->RootTEG());
    a2.Recs()[0]->SetRecNo("not hex");
    // Writing the client fails on the invalid record number.
    EXPECT_THROW(again.SaveClient(a2), EcvError);
    TClientObject a3("AAAA");
    again.LoadClient(a3);
    EXPECT_EQ(a3.Title(), "First, renamed");
    // The stored element is the one from before the failed save: old title, no recordings.
    EXPECT_EQ(a3.Recs().Count(), 0);
    EXPECT_EQ(again.ClientIDs().size(), 2u);
}

TEST_F(ConfigStore, SavingReplacesFilesWhole) {
    TcvcConfig cfg(paths);
    cfg.SetLastLogin("one");
    cfg.SaveToFile();
    // A write that cannot happen is reported, not passed over.
    fs::remove(paths.ClientsDB());
    // A folder with contents at the database path cannot be replaced by a file, so the save must
    // throw.
    fs::create_directories(paths.ClientsDB() / "in-the-way");
    EXPECT_THROW(cfg.SaveToFile(), EcvError);
    // Same path as ClientsDB(), written out by name.
    fs::remove_all(paths.DataDir() / "ClientsDB.xmmf");
    // Root bypasses permission bits, so the checks below could not fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    // An unwritable folder: the save fails and the old file stays intact.
    cfg.SetLastLogin("two");
    // Read and execute only: the folder can be listed but no new file can be created in it.
    fs::permissions(paths.ConfigDir(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(cfg.SaveToFile(), EcvError);
    fs::permissions(paths.ConfigDir(), fs::perms::owner_all);
    // A fresh config on the same paths still reads the value from the last successful save.
    EXPECT_EQ(TcvcConfig(paths).LastLogin(), "one");
}

TEST_F(ConfigStore, ACorruptDatabaseIsAnError) {
    fs::create_directories(paths.DataDir());
    std::ofstream(paths.ClientsDB(), std::ios::binary) << "XMMF\x01\x00\x05";
    // The constructor reads the database at once, so bytes that do not form a valid database make
    // construction itself throw.
    EXPECT_THROW(TcvcConfig{paths}, EcvError);
}

TEST(DataRoot, ResolutionOrder) {
    // Builds a fake environment lookup from a map: names missing from the map read as unset.
    auto env = [](std::map<std::string, std::string> m) {
        return [m](const char* n) -> std::optional<std::string> {
            auto it = m.find(n);
            if (it == m.end()) return std::nullopt;
            return it->second;
        };
    };
    // Builds a fake check for whether the program folder is writable.
    auto writable = [](bool w) { return [w](const fs::path&) { return w; }; };
    struct Case { std::optional<fs::path> dataDir; bool progWritable; std::map<std::string, std::string> env; fs::path expected; };
    // Order shown by the cases: an explicit folder wins; then the program's own folder if
    // writable; then XDG_DATA_HOME plus "corvena" if absolute; a relative or empty XDG_DATA_HOME
    // falls back to HOME/.local/share/corvena.
    const Case cases[] = {
        {fs::path("/srv/ecg"), true, {}, "/srv/ecg"},
        {std::nullopt, true, {{"HOME", "/home/u"}}, "/opt/corvena/bin"},
        {std::nullopt, false, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data/corvena"},
        {std::nullopt, false, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}}, "/home/u/.local/share/corvena"},
        {std::nullopt, false, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share/corvena"},
    };
    for (const Case& c : cases) {
        TDataRootInputs in{c.dataDir, "/opt/corvena/bin/corvena-client", env(c.env), writable(c.progWritable)};
        EXPECT_EQ(ResolveDataRoot(in), c.expected);
    }
    // The overload taking only a path returns that path unchanged.
    EXPECT_EQ(ResolveDataRoot(fs::path("/x")), fs::path("/x"));
    EXPECT_FALSE(ProgramFilePath().empty());
}

TEST(DataRoot, FilesBelowTheRoot) {
    TDataPaths p("/r");
    EXPECT_EQ(p.ConfigFile(), "/r/config/config.xml");
    EXPECT_EQ(p.ClientsDB(), "/r/Data/ClientsDB.xmmf");
    EXPECT_EQ(p.LanguageDir(), "/r/language");
    EXPECT_EQ(p.UpdateDir(), "/r/Update");
    // Layout is Data/<model>/<regNo>/<recNo><extension>.
    EXPECT_EQ(p.RecordFile("CV-01-02", "000012345", "000000FF", ".cvd"), "/r/Data/CV-01-02/000012345/000000FF.cvd");
    // Names from the service never leave the Data folder.
    struct Case { const char* model; const char* regNo; const char* recNo; };
    const Case bad[] = {{"..", "1", "2"}, {"a/b", "1", "2"}, {"a\\b", "1", "2"}, {"", "1", "2"},
                        {"m", "..", "2"}, {"m", "1", "../x"}, {"m", "1", ""}, {".", "1", "2"},
                        {"a\nb", "1", "2"}, {"a\x01", "1", "2"}, {"m", "1\t", "2"}, {"m", "1", "2\x7f"}};
    // Each case has one part that is empty, ".", "..", holds a path separator or holds a control
    // character, and each must throw instead of building a path.
    for (const Case& c : bad) EXPECT_THROW(p.RecordFile(c.model, c.regNo, c.recNo, ".cvd"), EcvError) << c.model;
}
