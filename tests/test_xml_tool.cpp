/*
 * Runs the command-line tool's xmmf2xml and xml2xmmf commands on files in a per-process temporary
 * directory and checks the bytes written, the messages and the exit status. xml2xmmf accepts
 * binary or text input, so converting a binary file copies it and converting a text template
 * reproduces the example stream. A failure prints one line prefixed with the tool name and exits
 * with 1.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "tests/support/TestFiles.h"
#include "util/FileIO.h"

using namespace corvena;

namespace {
std::string Raw(const std::filesystem::path& p) {
    auto b = ReadFileBytes(p);
    return std::string(b.begin(), b.end());
}

// Creates the directory before each test and removes it with its contents afterwards; P gives the
// path of a file inside it.
class XmlTool : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = std::filesystem::temp_directory_path() / ("xmltool-" + std::to_string(::getpid()));
        std::filesystem::create_directories(fDir);
    }
    void TearDown() override { std::filesystem::remove_all(fDir); }
    std::string P(const std::string& n) const { return (fDir / n).string(); }
    std::filesystem::path fDir;
};

// Hand-made from the format's own examples.
const std::string kSmall("XMMF\x01\x00\x02\x00\x01\x00" "a\x01\x00" "b\x01\x00\x00\x00\x01\x00\x01\x00\x00\x02\x00x\x00\x00\x00", 29);
const std::string kEmpty("XMMF\x01\x00\x00\x00\x00\x00", 10);
// The declaration line as the writer emits it, ending in CR LF.
const std::string kDecl = "<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n";
} // namespace

TEST_F(XmlTool, ConvertsTheExampleStreamsBothWays) {
    WriteFileAtomic(P("small.xmmf"), kSmall);
    WriteFileAtomic(P("empty.xmmf"), kEmpty);
    ASSERT_EQ(test::RunTool("xmmf2xml " + P("small.xmmf") + " " + P("small.xml")).Status, 0);
    EXPECT_EQ(Raw(P("small.xml")), kDecl + "<a b=\"x\" />\r\n");
    ASSERT_EQ(test::RunTool("xmmf2xml " + P("empty.xmmf") + " " + P("empty.xml")).Status, 0);
    EXPECT_EQ(Raw(P("empty.xml")), kDecl);

    // Binary in, binary out: the same bytes.
    ASSERT_EQ(test::RunTool("xml2xmmf " + P("small.xmmf") + " " + P("copy.bin")).Status, 0);
    EXPECT_EQ(Raw(P("copy.bin")), kSmall);
    ASSERT_EQ(test::RunTool("xml2xmmf " + P("empty.xmmf") + " " + P("empty.bin")).Status, 0);
    EXPECT_EQ(Raw(P("empty.bin")), kEmpty);

    // A text template without a declaration gives the example stream exactly.
    WriteFileAtomic(P("t.XML"), std::string("<a b=\"x\"/>\r\n"));
    ASSERT_EQ(test::RunTool("xml2xmmf " + P("t.XML") + " " + P("t.xmmf")).Status, 0);
    EXPECT_EQ(Raw(P("t.xmmf")), kSmall);
    // Through text and back, the declaration now travels as an element.
    ASSERT_EQ(test::RunTool("xml2xmmf " + P("small.xml") + " " + P("again.xmmf")).Status, 0);
    ASSERT_EQ(test::RunTool("xmmf2xml " + P("again.xmmf") + " " + P("again.xml")).Status, 0);
    // The declaration read from small.xml was kept as an element named ?xml, so it comes back with
    // double quotes.
    EXPECT_EQ(Raw(P("again.xml")), "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n<a b=\"x\" />\r\n");
}

TEST_F(XmlTool, ReportsErrorsAndExitsOne) {
    // The example stream cut to 20 of its 29 bytes, which the reader refuses as ending too early.
    WriteFileAtomic(P("cut.xmmf"), kSmall.substr(0, 20));
    // A stream with version 2, refused by the reader.
    WriteFileAtomic(P("v2.xmmf"), std::string("XMMF\x02\x00\x00\x00\x00\x00", 10));
    struct Case {
        std::string args;
        std::string output;
    };
    const Case cases[] = {
        {"xmmf2xml " + P("cut.xmmf") + " " + P("o.xml"), "corvena-tool: Unexpected end of XMMF stream\n"},
        {"xml2xmmf " + P("v2.xmmf") + " " + P("o.xmmf"), "corvena-tool: No support XMMF version\n"},
        {"xml2xmmf " + P("none.xml") + " " + P("o.xmmf"), "corvena-tool: File not found: " + P("none.xml") + "\n"},
    };
    for (const auto& c : cases) {
        test::ShellResult r = test::RunTool(c.args);
        EXPECT_EQ(r.Status, 1) << c.args;
        EXPECT_EQ(r.Output, c.output) << c.args;
    }
    // Too few arguments print the usage text and exit with 1.
    test::ShellResult usage = test::RunTool("xmmf2xml only-one");
    EXPECT_EQ(usage.Status, 1);
    EXPECT_NE(usage.Output.find("usage: corvena-tool xmmf2xml IN OUT"), std::string::npos);
    // None of the failing runs may leave o.xml behind.
    EXPECT_FALSE(std::filesystem::exists(P("o.xml")));
}
