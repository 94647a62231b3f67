// hdp-dump: a beat file as JSON.
#include <cstdio>
#include <string>

#include "ecg/HX2Objs.h"
#include "tools/ArgParser.h"

namespace corvena::tool {
namespace {

// Appends one "name":value member, with a comma before it unless aFirst is true. Field(o, "rr",
// 812, true) appends "rr":812.
void Field(std::string& aOut, const char* aName, long long aValue, bool aFirst = false) {
    if (!aFirst) aOut += ',';
    aOut += '"';
    aOut += aName;
    aOut += "\":";
    aOut += std::to_string(aValue);
}

// One channel's values as a JSON object named after the struct members. r_STDetected is written as
// 1 or 0.
void Channel(std::string& o, const ThxBeatChannelPropRec& c) {
    o += '{';
    Field(o, "r_P1", c.r_P1, true);
    Field(o, "r_PQ", c.r_PQ);
    Field(o, "r_P2", c.r_P2);
    Field(o, "r_dR", c.r_dR);
    Field(o, "r_q1R", c.r_q1R);
    Field(o, "r_qR", c.r_qR);
    Field(o, "r_RS", c.r_RS);
    Field(o, "r_Rj", c.r_Rj);
    Field(o, "r_Ta", c.r_Ta);
    Field(o, "r_RT", c.r_RT);
    Field(o, "r_RT2", c.r_RT2);
    Field(o, "r_Ipq", c.r_Ipq);
    Field(o, "r_Ij", c.r_Ij);
    Field(o, "r_STDetected", c.r_STDetected ? 1 : 0);
    Field(o, "r_Aamp", c.r_Aamp);
    Field(o, "r_Bamp", c.r_Bamp);
    Field(o, "r_ABavg", c.r_ABavg);
    Field(o, "r_NoLead_BaseCode", c.r_NoLead_BaseCode);
    Field(o, "r_Pa", c.r_Pa);
    Field(o, "r_Ra", c.r_Ra);
    Field(o, "r_qa", c.r_qa);
    Field(o, "r_Sa", c.r_Sa);
    Field(o, "r_ja", c.r_ja);
    o += '}';
}

// Builds the whole JSON text in memory as blocks, then beats, then channels, and writes it with
// one fwrite.
int Run(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {}, {});
    args.ExpectPositional(1);
    ThxBeatBlockTable table;
    LoadBeatFile(args.Positional()[0], table);
    std::string o = "{\"blocks\":[";
    for (int b = 0; b < table.Count(); ++b) {
        const ThxBeatBlockObject* block = table.Items(b);
        if (b) o += ',';
        o += "{\"start\":" + std::to_string(block->StartTimeCount()) + ",\"beats\":[";
        for (int i = 0; i < block->BeatCount(); ++i) {
            const ThxBeatPropRec& beat = block->Beat(i);
            // A comma goes before every beat but the first, as for blocks above.
            if (i) o += ',';
            o += '{';
            Field(o, "rr", beat.rRR, true);
            Field(o, "code", beat.rBaseCode);
            Field(o, "map", beat.rDetectChannelMap);
            Field(o, "lead", beat.rLeadChannel);
            o += ",\"channels\":[";
            // Channels count from 1 up to and including ChannelCount, while blocks and beats count
            // from 0.
            for (int ch = 1; ch <= block->ChannelCount(); ++ch) {
                if (ch > 1) o += ',';
                Channel(o, block->GetBeatChannelPropRec(ch, i));
            }
            o += "]}";
        }
        o += "]}";
    }
    o += "]}\n";
    std::fwrite(o.data(), 1, o.size(), stdout);
    return 0;
}

const RegisterCommand kRegister("hdp-dump", "hdp-dump FILE", "print a .HDP beat file as JSON", Run);

} // namespace
} // namespace corvena::tool
