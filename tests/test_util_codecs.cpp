/*
 * Checks the text, number, date and byte-stream helpers against known values: Windows-1251 against
 * the system iconv converter byte by byte, UTF-8 and UTF-16 conversion on bad input,
 * round-half-to-even rounding and truncating division, day counts from 30.12.1899 with strict text
 * parsing, and little-endian writing and reading that ends with a message on short input.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include "util/ByteStream.h"
#include "util/DateTime.h"
#include "util/DelphiMath.h"
#include "util/TextCodec.h"

using namespace corvena;

// Byte 0 is skipped because the loop starts at 1. Every other byte must convert to the same UTF-8
// as iconv produces, and that UTF-8 must convert back to the single original byte.
TEST(TextCodec, Cp1251MatchesTheSystemConverterForEveryByte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue; // unassigned in Windows-1251
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
        std::string expected(out, static_cast<size_t>(op - out));
        EXPECT_EQ(Cp1251ToUtf8(std::string(1, in[0])), expected) << "byte " << b;
        EXPECT_EQ(Utf8ToCp1251(expected), std::string(1, in[0])) << "byte " << b;
    }
    iconv_close(cd);
}

TEST(TextCodec, UnmappableAndInvalidInput) {
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b"); // CJK has no Windows-1251 form
    // A four-byte UTF-8 sequence survives the round trip as a pair of two UTF-16 units. A lone
    // high surrogate and a truncated lead byte each become U+FFFD, which in UTF-8 is EF BF BD.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), std::u16string(1, char16_t(0xFFFD)));
}

TEST(DelphiMath, RoundsHalvesToEven) {
    struct Case { double in; int out; };
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, and -1.5 gives -2.
    // Values just off the tie, such as 2.4999 and 2.5001, round normally.
    for (Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}})
        EXPECT_EQ(DelphiRound(c.in), c.out) << c.in;
    // Div truncates toward zero: -7 / 2 gives -3, not -4.
    EXPECT_EQ(Div(-7, 2), -3);
}

TEST(DateTime, DelphiEpochAndTexts) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // The result is a day count from 30.12.1899, so 2000-01-01 is 36526 days later.
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    TDateTime t = *ParseDateTimeDMY("13.12.2026 17:05:09");
    EXPECT_EQ(FormatDateTimeDMY(t), "13.12.2026 17:05:09");
    EXPECT_EQ(FormatDateTimeIso(t), "2026-12-13T17:05:09");
    EXPECT_EQ(FormatDateDMY(*ParseDateTimeDMY("29.02.2024")), "29.02.2024");
    // Parsing is strict: an impossible date, one-digit fields, hour 25, trailing text and empty
    // input each yield no value.
    for (const char* bad : {"31.02.2025", "1.1.2020", "01.01.2020 25:00:00", "01.01.2020x", ""})
        EXPECT_FALSE(ParseDateTimeDMY(bad).has_value()) << bad;
}

TEST(ByteStream, LittleEndianRoundTripAndShortRead) {
    LeWriter w;
    w.U16(0x1234);
    w.I32(-2);
    w.F64(1.25);
    const auto& b = w.Buffer();
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    // The second argument is the message thrown when a read passes the end. U16, I32 and F64
    // consume 2 + 4 + 8 = 14 bytes, which is everything written, so the following U8 must throw
    // "short".
    LeReader r(b, "short");
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.I32(), -2);
    EXPECT_EQ(r.F64(), 1.25);
    try {
        r.U8();
        FAIL();
    } catch (const EcvError& e) {
        EXPECT_STREQ(e.what(), "short");
    }
}
