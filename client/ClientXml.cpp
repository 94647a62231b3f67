/*
 * Implements the ID and number conversions used when client objects write XML: a hex-storage test
 * for IDs, a checked text-to-number parser, and fixed-width formatters for the number texts.
 */
#include "client/ClientXml.h"

#include <cstdio>

#include "util/cvError.h"

namespace corvena::clientxml {

bool IsStoredAsHex(std::string_view aID) {
    // Hex bytes need digit pairs, so odd lengths fail, and lower-case digits are rejected. For
    // example, "0A1F" passes, while "0a1f" and "ABC" do not.
    if (aID.empty() || aID.size() % 2 != 0) return false;
    for (char c : aID)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

void PutHexId(TXmlParam* p, std::string_view aID) {
    if (IsStoredAsHex(aID))
        p->SetHexString(aID);
    else
        p->SetValue(aID);
}

uint32_t NumberOfText(std::string_view aText, bool aHex) {
    auto fail = [&]() -> uint32_t { throw EcvError("'" + std::string(aText) + "' is not a valid integer value"); };
    std::string_view s = aText;
    if (!aHex && !s.empty() && s.front() == '$') {
        aHex = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return fail();
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (aHex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (aHex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return fail();
        v = v * (aHex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked after every digit, so the 64-bit accumulator never overflows. For example,
        // "$100000000" fails on its ninth digit, once the value reaches 0x100000000.
        if (v > 0xFFFFFFFFull) return fail();
    }
    return static_cast<uint32_t>(v);
}

std::string RegNoText(uint32_t aValue) {
    char buf[16];
    // 42 becomes "000000042". Values with ten digits print in full, which the 16-byte buffer
    // holds.
    std::snprintf(buf, sizeof buf, "%09u", aValue);
    return buf;
}

std::string RecNoText(uint32_t aValue) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", aValue);
    return buf;
}

} // namespace corvena::clientxml
