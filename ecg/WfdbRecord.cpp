/*
 * Reads a WFDB record: a text header (.hea) that describes the signals, then the binary signal
 * files it names. ParseWfdbHeader keeps comment lines, parses the first other line as the record
 * line and the next SignalCount lines as signal lines. It then requires that signals sharing a
 * file are adjacent and share one format and one offset. ReadWfdbRecord depends on that: it reads
 * each run of signals sharing a file once, decodes the interleaved frames, splits them into
 * per-signal vectors and trims all signals to the shortest. WfdbRecord::Millivolts turns a stored
 * code into millivolts, or gives nothing for the format's invalid-sample code.
 */
#include "ecg/WfdbRecord.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "util/ByteStream.h"
#include "util/FileIO.h"
#include "util/cvError.h"

namespace corvena {

namespace {

// Prefixes every header error, so the message names the header as its source.
[[noreturn]] void Fail(const std::string& aWhat) { throw EcvError("WFDB header: " + aWhat); }

// Splits on runs of spaces and tabs only, so leading, trailing or repeated blanks yield no empty
// tokens; e.g. " a\t b " gives "a" and "b".
std::vector<std::string> Tokens(std::string_view aLine) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < aLine.size()) {
        while (i < aLine.size() && (aLine[i] == ' ' || aLine[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < aLine.size() && aLine[j] != ' ' && aLine[j] != '\t') ++j;
        if (j > i) out.emplace_back(aLine.substr(i, j - i));
        i = j;
    }
    return out;
}

// Whole-token integer; rejects trailing text and values outside aLo...aHi.
int64_t ParseInteger(const std::string& aText, const char* aField, int64_t aLo, int64_t aHi) {
    // errno is cleared first because strtoll sets it only on overflow.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(aText.c_str(), &end, 10);
    // An empty string must be rejected on its own, since strtoll then stops at the terminator;
    // trailing text such as "12x" leaves end short of it.
    if (aText.empty() || *end != '\0' || errno == ERANGE || v < aLo || v > aHi)
        Fail(std::string("bad ") + aField + " \"" + aText + "\"");
    return v;
}

double ParseReal(const std::string& aText, const char* aField) {
    char* end = nullptr;
    double v = std::strtod(aText.c_str(), &end);
    // Infinities and NaN, which strtod accepts as text, are rejected by the finiteness test.
    if (aText.empty() || *end != '\0' || !std::isfinite(v)) Fail(std::string("bad ") + aField + " \"" + aText + "\"");
    return v;
}

// "hh:mm:ss[.sss]" or "hh:mm" or "mm:ss" style times: WFDB writes at least "h:mm:ss".
void ParseBaseTime(const std::string& aText, DateTimeParts& aParts) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // i runs one past the end so the last field is pushed; e.g. "10:20:30" gives three fields, and
    // "10:" gives "10" plus an empty field that then fails to parse.
    for (std::size_t i = 0; i <= aText.size(); ++i)
        if (i == aText.size() || aText[i] == ':') {
            fields.push_back(aText.substr(start, i - start));
            start = i + 1;
        }
    if (fields.size() < 2 || fields.size() > 3) Fail("bad base time \"" + aText + "\"");
    std::string seconds = fields.back();
    if (auto dot = seconds.find('.'); dot != std::string::npos) {
        std::string ms = seconds.substr(dot + 1);
        seconds = seconds.substr(0, dot);
        if (!ms.empty()) {
            // The fraction is padded and cut to three digits, so ".5" gives 500 ms and ".1234"
            // gives 123 ms.
            ms = (ms + "000").substr(0, 3);
            aParts.MilliSecond = static_cast<int>(ParseInteger(ms, "base time", 0, 999));
        }
    }
    aParts.Second = static_cast<int>(ParseInteger(seconds, "base time", 0, 59));
    aParts.Minute = static_cast<int>(ParseInteger(fields[fields.size() - 2], "base time", 0, 59));
    // With two fields they are minutes and seconds, and the hour is 0.
    aParts.Hour = fields.size() == 3 ? static_cast<int>(ParseInteger(fields[0], "base time", 0, 23)) : 0;
}

void ParseBaseDate(const std::string& aText, DateTimeParts& aParts) {
    // Needs two slashes in day/month/year order, e.g. "25/12/2005"; IsValidDate then rejects dates
    // such as 31/02.
    auto s1 = aText.find('/');
    auto s2 = s1 == std::string::npos ? s1 : aText.find('/', s1 + 1);
    if (s2 == std::string::npos) Fail("bad base date \"" + aText + "\"");
    int d = static_cast<int>(ParseInteger(aText.substr(0, s1), "base date", 1, 31));
    int m = static_cast<int>(ParseInteger(aText.substr(s1 + 1, s2 - s1 - 1), "base date", 1, 12));
    int y = static_cast<int>(ParseInteger(aText.substr(s2 + 1), "base date", 1, 9999));
    if (!IsValidDate(y, m, d)) Fail("bad base date \"" + aText + "\"");
    aParts.Year = y;
    aParts.Month = m;
    aParts.Day = d;
}

void ParseRecordLine(const std::vector<std::string>& t, WfdbHeader& h) {
    if (t.size() < 2) Fail("the record line needs a name and a signal count");
    if (t[0].find('/') != std::string::npos) Fail("multi-segment records are not supported");
    h.RecordName = t[0];
    // Zero signals passes here; ImportWfdbRecord rejects it later.
    h.SignalCount = static_cast<int>(ParseInteger(t[1], "signal count", 0, 4096));
    if (t.size() > 2) {
        // fs[/counter[(base counter)]]
        std::string fs = t[2];
        std::string counter;
        if (auto slash = fs.find('/'); slash != std::string::npos) {
            counter = fs.substr(slash + 1);
            fs = fs.substr(0, slash);
            // The base counter value in parentheses is dropped, e.g. "360/720(10)" gives fs 360
            // and counter 720.
            if (auto paren = counter.find('('); paren != std::string::npos) counter = counter.substr(0, paren);
        }
        h.SamplingFrequency = ParseReal(fs, "sampling frequency");
        // Zero or negative rates fail here, because ImportWfdbRecord later divides by this
        // frequency.
        if (!(h.SamplingFrequency > 0)) Fail("the sampling frequency must be positive");
        if (!counter.empty()) h.CounterFrequency = ParseReal(counter, "counter frequency");
    }
    if (t.size() > 3) {
        h.SampleCount = ParseInteger(t[3], "sample count", 0, INT64_MAX / 4);
        // From here on, -1 means the length comes from the signal files; DecodeWfdbSamples and
        // ReadWfdbRecord treat a negative count as no limit.
        if (h.SampleCount == 0) h.SampleCount = -1; // WFDB writes 0 for an unknown length
    }
    if (t.size() > 4) {
        // The date stays at 1 January 2000 unless one is given, which is why BaseDateGiven is
        // tracked apart from BaseTime.
        DateTimeParts parts{2000, 1, 1, 0, 0, 0, 0};
        try {
            ParseBaseTime(t[4], parts);
        } catch (const EcvError&) {
            Fail("bad base time \"" + t[4] + "\"");
        }
        if (t.size() > 5) {
            try {
                ParseBaseDate(t[5], parts);
            } catch (const EcvError&) {
                Fail("bad base date \"" + t[5] + "\"");
            }
            h.BaseDateGiven = true;
        }
        h.BaseTime = parts;
    }
}

WfdbSignalInfo ParseSignalLine(std::string_view aLine) {
    const std::vector<std::string> t = Tokens(aLine);
    if (t.size() < 2) Fail("a signal line needs a file name and a format");
    WfdbSignalInfo s;
    s.FileName = t[0];
    // The signal file must lie beside the header: no folders, no standard input.
    if (s.FileName == "-" || s.FileName == "." || s.FileName == ".." ||
        s.FileName.find_first_of("/\\") != std::string::npos || s.FileName.find('\0') != std::string::npos)
        Fail("signal file \"" + s.FileName + "\" is not a plain file name");

    std::string format = t[1];
    // For example, "212+512" gives format 212 with a ByteOffset of 512.
    if (auto plus = format.find('+'); plus != std::string::npos) {
        s.ByteOffset = ParseInteger(format.substr(plus + 1), "byte offset", 0, INT64_MAX / 4);
        format = format.substr(0, plus);
    }
    if (format.find_first_of("x:") != std::string::npos)
        Fail("signal format \"" + t[1] + "\" (several samples per frame or skew) is not supported");
    s.Format = static_cast<int>(ParseInteger(format, "signal format", 0, 100000));
    if (s.Format != 212 && s.Format != 16) Fail("signal format " + format + " is not supported (212 and 16 are)");

    bool baselineGiven = false;
    if (t.size() > 2) {
        std::string gain = t[2];
        // For example, "200(1024)/mV" gives units "mV", baseline 1024 and gain 200; the units are
        // split off first.
        if (auto slash = gain.find('/'); slash != std::string::npos) {
            s.Units = gain.substr(slash + 1);
            gain = gain.substr(0, slash);
        }
        if (auto paren = gain.find('('); paren != std::string::npos) {
            auto close = gain.find(')', paren);
            // After the units are removed, the closing parenthesis must be the last character of
            // the gain text.
            if (close == std::string::npos || close != gain.size() - 1) Fail("bad gain \"" + t[2] + "\"");
            s.Baseline = static_cast<int>(
                ParseInteger(gain.substr(paren + 1, close - paren - 1), "baseline", INT32_MIN, INT32_MAX));
            baselineGiven = true;
            gain = gain.substr(0, paren);
        }
        s.Gain = ParseReal(gain, "gain");
        if (s.Gain == 0) s.Gain = 200; // WFDB's default gain
    }
    if (t.size() > 3) s.AdcResolution = static_cast<int>(ParseInteger(t[3], "ADC resolution", 0, 64));
    if (t.size() > 4) s.AdcZero = static_cast<int>(ParseInteger(t[4], "ADC zero", INT32_MIN, INT32_MAX));
    if (t.size() > 5) s.InitialValue = static_cast<int>(ParseInteger(t[5], "initial value", INT32_MIN, INT32_MAX));
    // Runs after the ADC zero field is read, so an unbracketed gain takes that zero as its
    // baseline.
    if (!baselineGiven) s.Baseline = s.AdcZero;
    // Checksum and block size (t[6], t[7]) are not needed to read the samples;
    // the description is the rest of the line.
    if (t.size() > 8) {
        // Finds the first eight tokens again, in order, in the raw line, so the description keeps
        // the inner spacing that Tokens would lose.
        std::size_t pos = 0;
        for (int k = 0; k < 8; ++k) {
            pos = aLine.find(t[k], pos) + t[k].size();
        }
        std::string_view rest = aLine.substr(pos);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        s.Description = std::string(rest);
    }
    return s;
}

// Bit 11 is the sign, e.g. 0xFFF gives -1 and 0x800 gives -2048.
int32_t SignExtend12(int v) { return (v & 0x800) ? v - 0x1000 : v; }

} // namespace

double WfdbSignalInfo::MillivoltsPerUnit() const {
    if (Units == "uV" || Units == "\xC2\xB5V") return 0.001;
    if (Units == "V") return 1000.0;
    // Any other unit string is taken as millivolts already.
    return 1.0;
}

WfdbHeader ParseWfdbHeader(std::string_view aText) {
    WfdbHeader h;
    bool haveRecordLine = false;
    std::size_t pos = 0;
    while (pos < aText.size()) {
        std::size_t end = aText.find('\n', pos);
        if (end == std::string_view::npos) end = aText.size();
        std::string_view line = aText.substr(pos, end - pos);
        pos = end + 1;
        // A trailing carriage return is trimmed, so CRLF headers parse the same as LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        if (line[first] == '#') {
            // A # after leading blanks starts a comment; the text after it is kept.
            h.Comments.emplace_back(line.substr(first + 1));
            continue;
        }
        if (!haveRecordLine) {
            ParseRecordLine(Tokens(line), h);
            haveRecordLine = true;
        } else if (static_cast<int>(h.Signals.size()) < h.SignalCount) {
            h.Signals.push_back(ParseSignalLine(line.substr(first)));
        }
        // Lines after the signal lines (info strings of old headers) carry nothing we read.
    }
    if (!haveRecordLine) Fail("no record line");
    if (static_cast<int>(h.Signals.size()) != h.SignalCount)
        Fail("the record has " + std::to_string(h.SignalCount) + " signals but " + std::to_string(h.Signals.size()) +
             " signal lines");
    // Signals of one file are interleaved frame by frame: they must be
    // neighbours and share the format.
    for (std::size_t i = 0; i < h.Signals.size(); ++i)
        for (std::size_t j = i + 1; j < h.Signals.size(); ++j)
            if (h.Signals[i].FileName == h.Signals[j].FileName) {
                bool neighbours = true;
                // Every signal from i to j-1 must name the same file, so each file's signals form
                // one contiguous run.
                for (std::size_t k = i; k < j; ++k) neighbours = neighbours && h.Signals[k].FileName == h.Signals[i].FileName;
                if (!neighbours || h.Signals[i].Format != h.Signals[j].Format ||
                    h.Signals[i].ByteOffset != h.Signals[j].ByteOffset)
                    Fail("the signals of file \"" + h.Signals[i].FileName + "\" are not stored together");
            }
    return h;
}

std::vector<int32_t> DecodeWfdbSamples(int aFormat, std::span<const uint8_t> aBytes, int aSignals, int64_t aMaxFrames) {
    if (aSignals <= 0) throw EcvError("WFDB signal file: no signals to decode");
    const auto nsig = static_cast<std::size_t>(aSignals);
    std::size_t available = 0; // whole frames the bytes hold
    if (aFormat == 16) {
        // Format 16 stores two bytes per sample; partial frames at the end are ignored.
        available = aBytes.size() / (2 * nsig);
    } else if (aFormat == 212) {
        // Format 212 packs two 12-bit samples into three bytes, and a two-byte remainder still
        // holds one whole sample; e.g. 8 bytes give 2*2+1 = 5 samples.
        std::size_t samples = aBytes.size() / 3 * 2 + (aBytes.size() % 3 == 2 ? 1 : 0);
        available = samples / nsig;
    } else {
        throw EcvError("WFDB signal format " + std::to_string(aFormat) + " is not supported (212 and 16 are)");
    }
    std::size_t frames = available;
    // A negative aMaxFrames means no limit.
    if (aMaxFrames >= 0) frames = std::min(frames, static_cast<std::size_t>(aMaxFrames));
    std::vector<int32_t> out(frames * nsig);
    LeReader r(aBytes, "WFDB signal file: unexpected end of data");
    if (aFormat == 16) {
        for (auto& v : out) v = r.I16();
    } else {
        // The first sample of a pair is byte 0 plus the low nibble of byte 1 as bits 8 to 11; the
        // second is byte 2 plus the high nibble of byte 1. With an odd total, the last pair reads
        // only two bytes.
        for (std::size_t i = 0; i < out.size(); i += 2) {
            const int b0 = r.U8();
            const int b1 = r.U8();
            out[i] = SignExtend12(b0 | ((b1 & 0x0F) << 8));
            if (i + 1 < out.size()) out[i + 1] = SignExtend12(r.U8() | ((b1 & 0xF0) << 4));
        }
    }
    return out;
}

std::optional<double> WfdbRecord::Millivolts(int aSignal, int64_t aFrame) const {
    // at() throws std::out_of_range for a signal or frame index outside the record.
    const WfdbSignalInfo& s = Header.Signals.at(static_cast<std::size_t>(aSignal));
    const int32_t v = Samples.at(static_cast<std::size_t>(aSignal)).at(static_cast<std::size_t>(aFrame));
    if ((s.Format == 212 && v == kWfdbInvalid212) || (s.Format == 16 && v == kWfdbInvalid16)) return std::nullopt;
    return s.ToPhysical(v) * s.MillivoltsPerUnit();
}

WfdbRecord ReadWfdbRecord(const std::filesystem::path& aRecordPath) {
    std::filesystem::path headerPath = aRecordPath;
    headerPath += ".hea";
    const std::vector<uint8_t> text = ReadFileBytes(headerPath);
    WfdbRecord rec;
    rec.Header = ParseWfdbHeader(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    const auto& signals = rec.Header.Signals;
    rec.Samples.resize(signals.size());
    int64_t frames = rec.Header.SampleCount;
    std::size_t i = 0;
    while (i < signals.size()) {
        std::size_t j = i;
        while (j < signals.size() && signals[j].FileName == signals[i].FileName) ++j;
        const std::vector<uint8_t> bytes = ReadFileBytes(aRecordPath.parent_path() / signals[i].FileName);
        // An offset past the end is clamped, so the span is empty and the run yields no frames.
        const auto offset = static_cast<std::size_t>(std::min<int64_t>(signals[i].ByteOffset, static_cast<int64_t>(bytes.size())));
        const int n = static_cast<int>(j - i);
        std::vector<int32_t> interleaved =
            DecodeWfdbSamples(signals[i].Format, std::span(bytes).subspan(offset), n, rec.Header.SampleCount);
        const std::size_t got = interleaved.size() / static_cast<std::size_t>(n);
        // frames keeps the smallest frame count seen so far, starting from the header's count when
        // it is known.
        frames = frames < 0 ? static_cast<int64_t>(got) : std::min(frames, static_cast<int64_t>(got));
        for (int k = 0; k < n; ++k) {
            auto& dst = rec.Samples[i + static_cast<std::size_t>(k)];
            dst.resize(got);
            // Sample k of frame f sits at f*n+k in the file's interleaved run.
            for (std::size_t f = 0; f < got; ++f) dst[f] = interleaved[f * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)];
        }
        i = j;
    }
    // Files of unequal length: keep the frames every signal has.
    for (auto& s : rec.Samples) s.resize(static_cast<std::size_t>(std::max<int64_t>(frames, 0)));
    return rec;
}

} // namespace corvena
