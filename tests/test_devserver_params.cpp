// Request decoding and the small texts the handlers parse.
#include <gtest/gtest.h>

#include "devserver/CommandService.h"
#include "devserver/QueryDecoder.h"
#include "devserver/ServerOptions.h"

using namespace corvena;
using namespace corvena::devserver;

// Each case gives a raw request target and either the exact decoded pairs, in order, or a required
// failure; on failure the pairs aren't compared. Brackets arrive raw or escaped. '+' stays a plus
// while %20 is a space. UTF-8 and Windows-1251 escapes give the same letters. NUL and line feed
// become spaces.
TEST(DevserverQuery, DecodesAsTheProtocolSends) {
    struct Case {
        const char* Target;
        std::vector<std::pair<std::string, std::string>> Want;
        bool Error;
    };
    // Empty pieces between '&' are skipped, and a name without '=' gets an empty value. Only the
    // first '=' splits ("c==" gives "="), the fragment is dropped, and a target without '?' gives
    // no pairs. Bad hex, a cut-off or lone '%', and an empty name fail.
    const Case cases[] = {
        {"/cv?act=gq_pat&PID=AB&LM=01.02.2024 10:11:12", {{"act", "gq_pat"}, {"PID", "AB"}, {"LM", "01.02.2024 10:11:12"}}, false},
        {"/cv?act=gq_download&[RecID]=17", {{"act", "gq_download"}, {"[RecID]", "17"}}, false},
        {"/cv?act=x&%5BRecID%5D=17", {{"act", "x"}, {"[RecID]", "17"}}, false},
        {"/cv?a=%26%3D%22%27&b=+7%20495", {{"a", "&=\"'"}, {"b", "+7 495"}}, false},
        {"/cv?a=%D0%98%D0%B2%D0%B0%D0%BD", {{"a", "Иван"}}, false},      // UTF-8
        {"/cv?a=%C8%E2%E0%ED", {{"a", "Иван"}}, false},                  // Windows-1251
        {"/cv?a=x%00y%0Az", {{"a", "x y z"}}, false},
        {"/cv?a&&b=&c==", {{"a", ""}, {"b", ""}, {"c", "="}}, false},
        {"/cv?a=1#frag", {{"a", "1"}}, false},
        {"/cv", {}, false},
        {"/cv?a=%zz", {}, true},
        {"/cv?a=%4", {}, true},
        {"/cv?a=%", {}, true},
        {"/cv?=1", {}, true},
    };
    for (const Case& c : cases) {
        QueryDecodeResult r = DecodeQuery(c.Target);
        // Any non-empty Error text counts as failure, so only its presence is compared.
        EXPECT_EQ(!r.Error.empty(), c.Error) << c.Target;
        if (!c.Error) {
            EXPECT_EQ(r.Params.Items(), c.Want) << c.Target;
        }
    }
}

// The limits are inclusive. With three params, four-byte names and five-byte values, "abcd=12345"
// sits exactly at both byte limits and passes, while a fourth param, a fifth name byte or a sixth
// value byte fails.
TEST(DevserverQuery, LimitsAreEnforced) {
    QueryLimits lim;
    lim.MaxParams = 3;
    lim.MaxNameBytes = 4;
    lim.MaxValueBytes = 5;
    EXPECT_TRUE(DecodeQuery("/cv?a=1&b=2&c=3", lim).Error.empty());
    EXPECT_FALSE(DecodeQuery("/cv?a=1&b=2&c=3&d=4", lim).Error.empty());
    EXPECT_TRUE(DecodeQuery("/cv?abcd=12345", lim).Error.empty());
    EXPECT_FALSE(DecodeQuery("/cv?abcde=1", lim).Error.empty());
    EXPECT_FALSE(DecodeQuery("/cv?a=123456", lim).Error.empty());
    // The limit counts decoded bytes: six escapes are six bytes.
    EXPECT_FALSE(DecodeQuery("/cv?a=%41%41%41%41%41%41", lim).Error.empty());
}

// Each text must give the same value EncodeDateTime gives for the expected parts, or be refused.
// The time may use ':' or '.', seconds or the whole time may be left out, and fields may take one
// digit. A February 29 outside a leap year, hour 24, slashes, a fourth time field, empty text and
// a bare digit run are refused.
TEST(DevserverQuery, RequestTimes) {
    struct Case {
        const char* Text;
        std::optional<DateTimeParts> Want;
    };
    const Case cases[] = {
        {"30.12.1899 00:00:00", DateTimeParts{1899, 12, 30, 0, 0, 0, 0}},
        {"01.02.2024 10:11:12", DateTimeParts{2024, 2, 1, 10, 11, 12, 0}},
        {"01.02.2024 10.11.12", DateTimeParts{2024, 2, 1, 10, 11, 12, 0}},
        {"01.02.2024 10:11", DateTimeParts{2024, 2, 1, 10, 11, 0, 0}},
        {"29.02.2024", DateTimeParts{2024, 2, 29, 0, 0, 0, 0}},
        {"29.02.2023", std::nullopt},
        {"01.02.2024 24:00:00", std::nullopt},
        {"01/02/2024", std::nullopt},
        {"1.2.2024 1:2:3", DateTimeParts{2024, 2, 1, 1, 2, 3, 0}},
        {"", std::nullopt},
        {"01.02.2024 10:11:12:13", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = ParseRequestTime(c.Text);
        ASSERT_EQ(t.has_value(), c.Want.has_value()) << c.Text;
        if (t) {
            EXPECT_DOUBLE_EQ(*t, EncodeDateTime(*c.Want)) << c.Text;
        }
    }
}

// Reversal goes by character, not by byte: the two-byte Cyrillic letters and the four-byte emoji
// each come out whole.
TEST(DevserverQuery, PasswordsArriveReversed) {
    EXPECT_EQ(ReverseCharacters("omed"), "demo");
    EXPECT_EQ(ReverseCharacters("ьлорап"), "пароль");
    EXPECT_EQ(ReverseCharacters("a😀b"), "b😀a");
    EXPECT_EQ(ReverseCharacters(""), "");
}

// With --db given, Listen defaults to loopback, Recordings to the database path plus
// "-recordings", and port 0 is taken. Each of these throws OptionError: --demo alone, a port above
// 65535, an update version without a file, a three-part version, and an unknown flag. A version
// part may reach 65535 but not 65536.
TEST(DevserverOptions, CommandLine) {
    ServerOptions o = ParseServerOptions({"--db", "x.sqlite", "--demo", "--port", "0"});
    EXPECT_EQ(o.Listen, "127.0.0.1");
    EXPECT_EQ(o.Port, 0);
    EXPECT_TRUE(o.Demo);
    EXPECT_EQ(o.Recordings, "x.sqlite-recordings");
    EXPECT_THROW(ParseServerOptions({"--demo"}), OptionError);
    EXPECT_THROW(ParseServerOptions({"--db", "x", "--port", "70000"}), OptionError);
    EXPECT_THROW(ParseServerOptions({"--db", "x", "--update-version", "1.2.3.4"}), OptionError);
    EXPECT_THROW(ParseServerOptions({"--db", "x", "--update-version", "1.2.3", "--update-file", "f"}), OptionError);
    EXPECT_THROW(ParseServerOptions({"--db", "x", "--bogus"}), OptionError);
    EXPECT_TRUE(IsVersionText("1.0.65535.0"));
    EXPECT_FALSE(IsVersionText("1.0.65536.0"));
}

TEST(DevserverOptions, SessionIdleLimit) {
    EXPECT_EQ(ParseServerOptions({"--db", "x"}).SessionIdleSeconds, 1800); // half an hour unless told
    struct Case {
        const char* Value;
        int Want; // 0: refused
    };
    // Only plain decimal digits from 1 to 604800 are taken. Zero, a sign, a fraction, a unit
    // suffix, a leading space, an empty value, text, and a number beyond the limit or beyond an
    // int are refused.
    const Case cases[] = {
        {"1", 1}, {"90", 90}, {"604800", 604800}, // up to a week
        {"0", 0}, {"-5", 0}, {"604801", 0}, {"99999999999", 0}, {"1.5", 0}, {"10s", 0}, {" 10", 0}, {"", 0}, {"abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        // Want 0 marks a refusal, which works because "0" itself is refused.
        if (c.Want) {
            EXPECT_EQ(ParseServerOptions({"--db", "x", "--session-idle", c.Value}).SessionIdleSeconds, c.Want);
        } else {
            EXPECT_THROW(ParseServerOptions({"--db", "x", "--session-idle", c.Value}), OptionError);
        }
    }
    // The last one given counts; a missing value is refused.
    EXPECT_EQ(ParseServerOptions({"--session-idle", "5", "--db", "x", "--session-idle", "7"}).SessionIdleSeconds, 7);
    // A trailing --session-idle with no value throws rather than keeping the default.
    EXPECT_THROW(ParseServerOptions({"--db", "x", "--session-idle"}), OptionError);
    // The usage text must name the option together with its argument.
    EXPECT_NE(ServerUsage().find("--session-idle SECONDS"), std::string::npos);
}
