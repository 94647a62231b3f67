#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "util/FileIO.h"

using namespace corvena;

namespace {
struct ToolRun {
    int status;
    std::string output;
};

ToolRun Tool(const std::string& aArgs) {
    std::string cmd = std::string(CORVENA_TOOL_PATH) + " " + aArgs + " 2>&1";
    ToolRun r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string Raw(const std::filesystem::path& p) {
    auto b = ReadFileBytes(p);
    return std::string(b.begin(), b.end());
}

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
const std::string kDecl = "<?xml version=\"1.0\" encoding='WINDOWS-1251'?>\r\n";
} // namespace

TEST_F(XmlTool, ConvertsTheExampleStreamsBothWays) {
    WriteFileAtomic(P("small.xmmf"), kSmall);
    WriteFileAtomic(P("empty.xmmf"), kEmpty);
    ASSERT_EQ(Tool("xmmf2xml " + P("small.xmmf") + " " + P("small.xml")).status, 0);
    EXPECT_EQ(Raw(P("small.xml")), kDecl + "<a b=\"x\" />\r\n");
    ASSERT_EQ(Tool("xmmf2xml " + P("empty.xmmf") + " " + P("empty.xml")).status, 0);
    EXPECT_EQ(Raw(P("empty.xml")), kDecl);

    // Binary in, binary out: the same bytes.
    ASSERT_EQ(Tool("xml2xmmf " + P("small.xmmf") + " " + P("copy.bin")).status, 0);
    EXPECT_EQ(Raw(P("copy.bin")), kSmall);
    ASSERT_EQ(Tool("xml2xmmf " + P("empty.xmmf") + " " + P("empty.bin")).status, 0);
    EXPECT_EQ(Raw(P("empty.bin")), kEmpty);

    // A text template without a declaration gives the example stream exactly.
    WriteFileAtomic(P("t.XML"), std::string("<a b=\"x\"/>\r\n"));
    ASSERT_EQ(Tool("xml2xmmf " + P("t.XML") + " " + P("t.xmmf")).status, 0);
    EXPECT_EQ(Raw(P("t.xmmf")), kSmall);
    // Through text and back, the declaration now travels as an element.
    ASSERT_EQ(Tool("xml2xmmf " + P("small.xml") + " " + P("again.xmmf")).status, 0);
    ASSERT_EQ(Tool("xmmf2xml " + P("again.xmmf") + " " + P("again.xml")).status, 0);
    EXPECT_EQ(Raw(P("again.xml")), "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\r\n<a b=\"x\" />\r\n");
}

TEST_F(XmlTool, ReportsErrorsAndExitsOne) {
    WriteFileAtomic(P("cut.xmmf"), kSmall.substr(0, 20));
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
        ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.output, c.output) << c.args;
    }
    ToolRun usage = Tool("xmmf2xml only-one");
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.output.find("usage: corvena-tool xmmf2xml IN OUT"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(P("o.xml")));
}
