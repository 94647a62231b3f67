/*
 * Loads a recording into memory and serves windows of its samples. LoadFromFile and LoadFromBytes
 * wrap the input in a DataSource for Load, which decodes and validates the header. Load then
 * unpacks the data groups chunk by chunk into fData as unsigned codes interleaved frame by frame,
 * high-pass filtering them on the way in when isoline correction is on. ReadChannel takes one
 * channel's codes at a stride of fChannelCount, centres them on fMaxDataValue and applies the
 * cable gain. It filters a window afresh when the correction setting differs from what was applied
 * at load. GetLeadBuf builds limb leads from the R, L and F channels.
 */
#include "ecg/cvECGObject.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ecg/cvFilter.h"
#include "ecg/cvdFormat.h"
#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

namespace {

std::string Hex(unsigned aValue, int aDigits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", aDigits, aValue);
    return buf;
}

// Sequential reader of the data after the header: a file read in chunks or
// bytes already in memory. Only one chunk is held, so loading never keeps
// a second copy of the recording.
} // namespace

// Load calls Next once for the header, then Seek to the data offset, then Next repeatedly, and
// uses each span before the next call.
class TcvECGObject::DataSource {
public:
    virtual ~DataSource() = default;
    // Up to aMax bytes; an empty span at the end.
    virtual std::span<const uint8_t> Next(std::size_t aMax) = 0;
    // Positions at a byte offset from the start (not beyond the end).
    virtual void Seek(uint64_t aPos) = 0;
};

namespace {

class MemorySource : public TcvECGObject::DataSource {
public:
    explicit MemorySource(std::span<const uint8_t> aBytes) : fBytes(aBytes) {}
    std::span<const uint8_t> Next(std::size_t aMax) override {
        // Returns a view into the caller's bytes without copying, so those bytes must outlive
        // loading. At or past the end it yields an empty span.
        const std::size_t n = std::min(aMax, fBytes.size() - fPos);
        auto s = fBytes.subspan(fPos, n);
        fPos += n;
        return s;
    }
    void Seek(uint64_t aPos) override { fPos = static_cast<std::size_t>(std::min<uint64_t>(aPos, fBytes.size())); }

private:
    std::span<const uint8_t> fBytes;
    std::size_t fPos = 0;
};

class FileSource : public TcvECGObject::DataSource {
public:
    explicit FileSource(std::FILE* aFile) : fFile(aFile) {}
    std::span<const uint8_t> Next(std::size_t aMax) override {
        // fBuf only grows, and the returned span points into it, so the next call overwrites it.
        // fread may return short counts, so it loops until aMax bytes or end of file, and only a
        // stream error throws.
        fBuf.resize(std::max(fBuf.size(), aMax));
        std::size_t got = 0;
        while (got < aMax) {
            const std::size_t n = std::fread(fBuf.data() + got, 1, aMax - got, fFile);
            if (n == 0) {
                if (std::ferror(fFile)) throw EcvError(std::string("File read error: ") + std::strerror(errno));
                break;
            }
            got += n;
        }
        return {fBuf.data(), got};
    }
    void Seek(uint64_t aPos) override {
        if (std::fseek(fFile, static_cast<long>(aPos), SEEK_SET) != 0)
            throw EcvError(std::string("File seek error: ") + std::strerror(errno));
    }

private:
    std::FILE* fFile;
    std::vector<uint8_t> fBuf;
};

struct FileCloser {
    // Used as the unique_ptr deleter in LoadFromFile, so the file is closed even when Load throws.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A multiple of both group sizes (8 and 5 bytes), about 1 MB.
constexpr std::size_t kChunkBytes = 40 * 26214;

} // namespace

TcvECGObject::TcvECGObject() = default;

TcvECGObject::~TcvECGObject() {
    fData.clear();
    fData.shrink_to_fit();
}

void TcvECGObject::LoadFromFile(const std::string& aFilename) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(aFilename.c_str(), "rb"));
    if (!file) throw EcvError("Cannot open file \"" + aFilename + "\". " + std::strerror(errno));
    uint64_t size = 0;
    // The size comes from seeking to the end. When that fails or reports 0, the size stays 0, and
    // Load then rejects any nonzero data offset.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        if (end > 0) size = static_cast<uint64_t>(end);
    }
    std::rewind(file.get());
    FileSource source(file.get());
    Load(source, size, aFilename);
}

void TcvECGObject::LoadFromBytes(std::span<const uint8_t> aBytes, const std::string& aFilename) {
    MemorySource source(aBytes);
    Load(source, aBytes.size(), aFilename);
}

void TcvECGObject::Load(DataSource& aSource, uint64_t aSize, const std::string& aFilename) {
    // All loaded state is reset first, and the old data's memory is released before the new buffer
    // is allocated.
    fData.clear();
    fData.shrink_to_fit();
    fHd = TcvECGHeaderRec{};
    fFilename = aFilename;
    fRangeTimeCount = 0;
    fIsCorrectIsoline = false;

    auto head = aSource.Next(cvECGHeaderSize);
    if (head.size() < cvECGHeaderSize)
        throw EcvError("File too short for an ECG header: " + std::to_string(head.size()) + " bytes");
    fHd = DecodeECGHeader(std::span<const uint8_t, cvECGHeaderSize>(head.data(), cvECGHeaderSize));
    if (fHd.rSign != cvECGFileSign) throw EcvError("Illegal file sign: " + Hex(fHd.rSign, 4));

    // rParamVD holds the rate code in its low nibble and the entry kind in its high nibble: 0 is
    // finger electrode, 1 is cable, and anything else is rejected.
    const int rateCode = fHd.rParamVD & 0x0F;
    fMeasFreq = MeasFreqOfCode(rateCode);
    if (fMeasFreq == 0) throw EcvError("Illegal MeasFreq code: " + Hex(static_cast<unsigned>(rateCode), 2));
    const int entryCode = fHd.rParamVD >> 4;
    if (entryCode == 0)
        fEntry = TEntry::FingerElectrode;
    else if (entryCode == 1)
        fEntry = TEntry::Cable;
    else
        throw EcvError("Illegal MeasFreq code: " + Hex(static_cast<unsigned>(entryCode), 2));
    // The low nibble of rParamRP is the channel count, so 1..15.
    const int channels = fHd.rParamRP & 0x0F;
    if (channels == 0) throw EcvError("Illegal ChannelCount code: 00");
    fChannelCount = channels;
    // The zero line 2^(bits - 1) must be a 16-bit code.
    if (fHd.rPrecADC < 1 || fHd.rPrecADC > 16)
        throw EcvError("Illegal PrecADC code: " + Hex(fHd.rPrecADC, 2));
    // This is the zero-line code: 12-bit precision gives 2048 and 16-bit gives 32768. Readers
    // subtract it to centre samples.
    fMaxDataValue = 1 << (fHd.rPrecADC - 1);
    if (fHd.rDataOffset > aSize)
        throw EcvError("Data offset beyond end of file: " + std::to_string(fHd.rDataOffset));

    // Counts the bytes after the data offset. With an unknown packing (group size 0), only an
    // empty data section is accepted, and it loads with no samples.
    const uint64_t dataBytes = aSize - fHd.rDataOffset;
    const int groupSize = GroupSizeOfPacking(fHd.rCompesion);
    if (dataBytes > 0 && groupSize == 0) throw EcvError("No support file compesion: " + Hex(fHd.rCompesion, 4));

    // Seek to the data; a damaged header may even point inside itself.
    aSource.Seek(fHd.rDataOffset);
    if (groupSize == 0) {
        FinishLoading();
        return;
    }

    // A final group cut short by the end of the file is dropped.
    const uint64_t groups = dataBytes / static_cast<uint64_t>(groupSize);
    // The buffer is sized for every whole group up front and trimmed to what was stored at the
    // end, since the source may run short and filtering drops its priming groups.
    fData.resize(static_cast<std::size_t>(groups * cvCodesPerGroup));

    // The correction setting is read once here. fIsCorrectIsoline records that fData holds
    // filtered codes, which ReadChannel compares with the current setting.
    const bool correct = fCorrectIsoline;
    std::vector<TFilter> filters;
    if (correct) {
        fIsCorrectIsoline = true;
        // One filter per channel is needed, since codes arrive interleaved.
        filters.resize(static_cast<std::size_t>(channels));
    }
    uint16_t* out = fData.data();
    std::size_t stored = 0;
    int ch = 0;
    const int32_t maxValue = fMaxDataValue;
    const uint8_t packing = fHd.rCompesion;
    uint64_t groupsLeft = groups;

    auto decode = [&](const uint8_t* g, std::size_t nGroups) {
        if (!correct) {
            // Packing 0 stores codes as 16-bit little-endian pairs and copies them straight out.
            // Any other packing goes through DecodeGroup as packing 1, stepping 5 bytes per group.
            if (packing == 0) {
                const std::size_t n = nGroups * cvCodesPerGroup;
                for (std::size_t k = 0; k < n; ++k)
                    out[stored + k] = static_cast<uint16_t>(g[2 * k] | (g[2 * k + 1] << 8));
                stored += n;
            } else {
                for (std::size_t k = 0; k < nGroups; ++k, g += 5) {
                    DecodeGroup(1, g, out + stored);
                    stored += cvCodesPerGroup;
                }
            }
            return;
        }
        for (std::size_t k = 0; k < nGroups; ++k, g += groupSize) {
            uint16_t codes[cvCodesPerGroup];
            DecodeGroup(packing, g, codes);
            for (auto& c : codes) {
                // ch rotates across codes, groups and chunks alike, so each code reaches its own
                // channel's filter even when a group spans frames. Codes are centred on maxValue
                // for filtering and shifted back afterwards.
                const double v = filters[static_cast<std::size_t>(ch)].HPF(static_cast<double>(c - maxValue));
                c = static_cast<uint16_t>(DelphiRound(v) + maxValue);
                if (++ch == channels) ch = 0;
            }
            // Whole groups are discarded until channel 0's filter reports a full buffer, so the
            // stored data starts later than the file by that priming, in whole groups.
            if (filters[0].BuferIsFull()) {
                std::copy(codes, codes + cvCodesPerGroup, out + stored);
                stored += cvCodesPerGroup;
            }
        }
    };

    // Each chunk holds many groups: kChunkBytes / 8 = 131070 and kChunkBytes / 5 = 209712.
    const std::size_t chunkGroups = kChunkBytes / static_cast<std::size_t>(groupSize);
    while (groupsLeft > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(groupsLeft, chunkGroups));
        auto s = aSource.Next(want * static_cast<std::size_t>(groupSize));
        const std::size_t got = s.size() / static_cast<std::size_t>(groupSize);
        // got counts whole groups only, so a trailing partial group is ignored. Getting fewer
        // groups than asked for marks the end of the input.
        if (got == 0) break;
        decode(s.data(), got);
        groupsLeft -= got;
        if (got < want) break;
    }
    fData.resize(stored);
    FinishLoading();
}

void TcvECGObject::FinishLoading() {
    // The range counts whole frames, ignoring the codes of a last partial frame: 10 codes over 3
    // channels give 3 frames.
    fRangeTimeCount = static_cast<int32_t>(std::min<uint64_t>(fData.size() / static_cast<uint64_t>(fChannelCount),
                                                              static_cast<uint64_t>(INT32_MAX)));
    fStartDateTime = DecodeStartDateTime(fHd.rRecDate, fHd.rRecTime);
}

TcvSmallIntArray TcvECGObject::GetChannelBuf(int aCh, int32_t aStartTimeCount, int32_t aLengthTimeCount) const {
    if (aLengthTimeCount <= 0) return {};
    TcvSmallIntArray result(static_cast<std::size_t>(aLengthTimeCount));
    // The scratch buffer is local here, so each call allocates one. ReadChannelBuf takes it from
    // its caller so it can be reused.
    TcvSmallIntArray raw;
    ReadChannelBuf(aCh, aStartTimeCount, aLengthTimeCount, result.data(), raw);
    return result;
}

void TcvECGObject::ReadChannelBuf(int aCh, int32_t aStart, int32_t aLength, int16_t* aOut,
                                  TcvSmallIntArray& aScratch) const {
    if (aLength <= 0) return;
    // Without fFilter the channel goes straight to aOut. Otherwise it is read into aScratch, which
    // only grows, then smoothed into aOut.
    if (!fFilter) {
        ReadChannel(aCh, aStart, aLength, aOut);
        return;
    }
    if (aScratch.size() < static_cast<std::size_t>(aLength)) aScratch.resize(static_cast<std::size_t>(aLength));
    ReadChannel(aCh, aStart, aLength, aScratch.data());
    SmoothSamples(aScratch.data(), aLength, aOut);
}

void TcvECGObject::ReadChannel(int aCh, int32_t aStart, int32_t aLength, int16_t* aOut) const {
    if (aLength <= 0) return;
    // Everything starts as missing, so positions before 0 or past the end stay cvMissingSample.
    std::fill(aOut, aOut + aLength, cvMissingSample);
    const int C = fChannelCount;
    // A channel the recording does not have reads as no signal rather than
    // as a neighbour's samples.
    if (C <= 0 || aCh < 0 || aCh >= C) return;
    const int32_t gain = fEntry == TEntry::Cable ? 2 : 1;
    const int32_t maxValue = fMaxDataValue;
    const int64_t size = static_cast<int64_t>(fData.size());
    // This is the index of this channel's code in frame aStart, with frames stored one after
    // another, C codes each.
    int64_t pos = int64_t{aStart} * C + aCh;
    const uint16_t* data = fData.data();
    int16_t* out = aOut;

    // The fast path runs when the stored codes match the correction setting, either both
    // unfiltered or filtered at load.
    if (fCorrectIsoline == fIsCorrectIsoline) {
        int32_t i = 0;
        // Time counts before 0 have no signal either.
        while (i < aLength && pos < 0) {
            ++i;
            pos += C;
        }
        // Counts the frames left from pos, rounding up: size 10, C 3, pos 4 gives (6 + 2) / 3 = 2,
        // reading indices 4 and 7.
        int64_t avail = pos < size ? (size - pos + C - 1) / C : 0;
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(aLength, i + avail));
        for (; i < end; ++i, pos += C) out[i] = static_cast<int16_t>((int32_t{data[pos]} - maxValue) * gain);
        return;
    }

    // Otherwise a fresh filter runs over this window alone, so no state carries between calls.
    // Out-of-range positions are written as missing without feeding it. Samples consumed while
    // priming produce no output, so reading runs past the window's last frame.
    auto filter = std::make_unique<TFilter>();
    int32_t i = 0;
    while (i < aLength) {
        if (pos < 0 || pos >= size) {
            out[i++] = cvMissingSample;
            pos += C;
            continue;
        }
        const double v = filter->HPF(static_cast<double>(int32_t{data[pos]} - maxValue));
        pos += C;
        // Stored once the filter is primed after this sample, so the first
        // value belongs to the requested start.
        if (filter->BuferIsFull()) out[i++] = static_cast<int16_t>(DelphiRound(v) * gain);
    }
}

void TcvECGObject::DeriveLead(int k, const int16_t* r, const int16_t* l, const int16_t* f, int16_t* aOut,
                              int32_t aLength) {
    for (int32_t i = 0; i < aLength; ++i) {
        int32_t v = 0;
        int16_t marker = 0;
        switch (k) {
        // The cases follow leads I, II, III, aVR, aVL and aVF. Each augmented lead is its
        // electrode minus half the sum of the other two, via Div. The output is missing only where
        // one chosen input is missing: R for I, II and aVR, L for III and aVL, F for aVF.
        case 0: v = l[i] - r[i]; marker = r[i]; break;
        case 1: v = f[i] - r[i]; marker = r[i]; break;
        case 2: v = f[i] - l[i]; marker = l[i]; break;
        case 3: v = r[i] - Div(l[i] + f[i], 2); marker = r[i]; break;
        case 4: v = l[i] - Div(r[i] + f[i], 2); marker = l[i]; break;
        case 5: v = f[i] - Div(r[i] + l[i], 2); marker = f[i]; break;
        }
        aOut[i] = marker == cvMissingSample ? cvMissingSample : static_cast<int16_t>(v);
    }
}

TcvSmallIntArray TcvECGObject::GetLeadBuf(int k, int32_t aStart, int32_t aLength) const {
    enum { R = 0, L = 1, F = 2 };
    // Indices 6..11 are stored channels 3..8, read directly. Limb leads fetch only the electrodes
    // they use; the unused buffer stays empty, and DeriveLead never reads it.
    if (k >= 6 && k <= 11) return GetChannelBuf(k - 3, aStart, aLength);
    // An out-of-range index gives a window of missing samples, and a negative length gives an
    // empty one.
    if (k < 0 || k > 11) return TcvSmallIntArray(static_cast<std::size_t>(std::max(aLength, 0)), cvMissingSample);
    auto ch = [&](int c) { return GetChannelBuf(c, aStart, aLength); };
    const TcvSmallIntArray r = k == 2 ? TcvSmallIntArray{} : ch(R);
    const TcvSmallIntArray l = k == 1 ? TcvSmallIntArray{} : ch(L);
    const TcvSmallIntArray f = k == 0 ? TcvSmallIntArray{} : ch(F);
    const std::size_t n = static_cast<std::size_t>(std::max(aLength, 0));
    TcvSmallIntArray result(n);
    DeriveLead(k, r.data(), l.data(), f.data(), result.data(), static_cast<int32_t>(n));
    return result;
}

TcvSmallIntArray TcvECGObject::GetChannelBuf_0(int32_t s, int32_t n) const { return GetLeadBuf(0, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_1(int32_t s, int32_t n) const { return GetLeadBuf(1, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_2(int32_t s, int32_t n) const { return GetLeadBuf(2, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_3(int32_t s, int32_t n) const { return GetLeadBuf(3, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_4(int32_t s, int32_t n) const { return GetLeadBuf(4, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_5(int32_t s, int32_t n) const { return GetLeadBuf(5, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_6(int32_t s, int32_t n) const { return GetLeadBuf(6, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_7(int32_t s, int32_t n) const { return GetLeadBuf(7, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_8(int32_t s, int32_t n) const { return GetLeadBuf(8, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_9(int32_t s, int32_t n) const { return GetLeadBuf(9, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_10(int32_t s, int32_t n) const { return GetLeadBuf(10, s, n); }
TcvSmallIntArray TcvECGObject::GetChannelBuf_11(int32_t s, int32_t n) const { return GetLeadBuf(11, s, n); }

TcvSmallIntArray TcvECGObject::GetShownChannelBuf(int k, int32_t aStart, int32_t aLength) const {
    // A recording with one channel per electrode is addressed by lead index; otherwise k is a raw
    // channel.
    return fChannelCount == cvElectrodeCount ? GetLeadBuf(k, aStart, aLength) : GetChannelBuf(k, aStart, aLength);
}

} // namespace corvena
