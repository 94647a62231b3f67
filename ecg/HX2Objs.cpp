/*
 * Stores the beats detected in an ECG recording as a list of contiguous blocks owned by
 * ThxBeatBlockTable, and reads and writes them as that table's tag payload. Each
 * ThxBeatBlockObject holds a start time count, one 16-bit RR per beat counted from the previous
 * beat (the first from the block start), and per-channel measurement records. A beat's time is
 * therefore the block start plus the running RR sum, and a block finishes at its last beat. The
 * table's lookups turn a time count into a block and a beat by walking those sums, and its Do*
 * edits change RRs and block starts so that the remaining beats keep their times, refusing an edit
 * when a 16-bit RR could not hold the result. Loading accepts the current 'b' and older 'B'
 * payloads with full or compact channel sections, while saving always writes the current form;
 * time lookups need a recording linked with SetECG first.
 */
#include "ecg/HX2Objs.h"

#include <algorithm>
#include <cstring>

#include "ecg/cvECGObject.h"
#include "util/FileIO.h"
#include "util/cvError.h"

namespace corvena {

namespace {
// Precedes the beat list and the channel list of a block in both formats, and each ST channel
// section of the oldest format.
constexpr uint8_t kBlockMark = 0xDE;
// Starts a channel section of full records; SaveToStream writes only this channel mark.
constexpr uint8_t kChannelMark = 0xDF;
// The same byte as kBlockMark; read where a channel section starts, it means one 24-byte compact
// record per beat.
constexpr uint8_t kCompactChannelMark = 0xDE;
// The format byte that leads the table payload; SavePayload always writes the current one.
constexpr uint8_t kFormatCurrent = 'b';
constexpr uint8_t kFormatOld = 'B';
// Byte sizes of one record as the readers below consume them: 24 per compact channel record, 10
// per old beat, 7 per old ST record (three I16 and one U8).
constexpr std::size_t kCompactChannelRecSize = 24;
constexpr std::size_t kOldBeatRecSize = 10;
constexpr std::size_t kOldChannelRecSize = 7;
// Smallest block of each format: start, marks and counts with no beats.
constexpr std::size_t kMinBlockSize = 4 + 1 + 2 + 1 + 1;
// With these, a payload with 90 bytes left can claim at most 10 current blocks (9 bytes each) or 6
// old ones (14 bytes each).
constexpr std::size_t kMinOldBlockSize = 4 + 1 + 4 + 1 + 4;
// The message of a beat file that ends early (what the stream layer says).
const char* const kStreamReadError = "Stream read error";

// Reads one beat record in stored field order; WriteBeatProp writes the same order, so the two
// must change together.
ThxBeatPropRec ReadBeatProp(LeReader& r) {
    ThxBeatPropRec b;
    b.rRR = r.I16();
    b.rBaseCode = r.U8();
    b.rDetectChannelMap = r.U8();
    b.rLeadChannel = r.U8();
    b.rReserved = r.U8();
    return b;
}

void WriteBeatProp(LeWriter& w, const ThxBeatPropRec& b) {
    w.I16(b.rRR);
    w.U8(b.rBaseCode);
    w.U8(b.rDetectChannelMap);
    w.U8(b.rLeadChannel);
    w.U8(b.rReserved);
}

// The field order and widths here are the full record's file layout, mirrored field by field in
// WriteChannelProp.
ThxBeatChannelPropRec ReadChannelProp(LeReader& r) {
    ThxBeatChannelPropRec c;
    c.r_P1 = r.U8();
    c.r_PQ = r.I16();
    c.r_P2 = r.U8();
    c.r_dR = r.I8();
    c.r_q1R = r.U16();
    c.r_qR = r.U8();
    c.r_RS = r.U8();
    c.r_Rj = r.U16();
    c.r_Ta = r.I32();
    c.r_RT = r.U16();
    c.r_RT2 = r.U16();
    c.r_Ipq = r.I16();
    c.r_Ij = r.I16();
    // Any nonzero byte reads as true; WriteChannelProp writes it back as 1.
    c.r_STDetected = r.U8() != 0;
    c.r_Aamp = r.I16();
    c.r_Bamp = r.I16();
    c.r_ABavg = r.I16();
    c.r_NoLead_BaseCode = r.U8();
    c.r_Pa = r.I32();
    c.r_Ra = r.I32();
    c.r_qa = r.I32();
    c.r_Sa = r.I32();
    c.r_ja = r.I32();
    // The reserved bytes are kept and written back unchanged.
    for (auto& b : c.r_Reserved) b = r.U8();
    return c;
}

void WriteChannelProp(LeWriter& w, const ThxBeatChannelPropRec& c) {
    w.U8(c.r_P1);
    w.I16(c.r_PQ);
    w.U8(c.r_P2);
    w.I8(c.r_dR);
    w.U16(c.r_q1R);
    w.U8(c.r_qR);
    w.U8(c.r_RS);
    w.U16(c.r_Rj);
    w.I32(c.r_Ta);
    w.U16(c.r_RT);
    w.U16(c.r_RT2);
    w.I16(c.r_Ipq);
    w.I16(c.r_Ij);
    w.U8(c.r_STDetected ? 1 : 0);
    w.I16(c.r_Aamp);
    w.I16(c.r_Bamp);
    w.I16(c.r_ABavg);
    w.U8(c.r_NoLead_BaseCode);
    w.I32(c.r_Pa);
    w.I32(c.r_Ra);
    w.I32(c.r_qa);
    w.I32(c.r_Sa);
    w.I32(c.r_ja);
    for (auto b : c.r_Reserved) w.U8(b);
}

// The earlier compact channel record, widened.
ThxBeatChannelPropRec ReadCompactChannelProp(LeReader& r) {
    // Many fields are single bytes here and are widened into the full record's wider fields; r_Pa
    // through r_ja and the reserved bytes are not read.
    ThxBeatChannelPropRec c;
    c.r_P1 = r.U8();
    c.r_PQ = r.I8();
    c.r_P2 = r.U8();
    c.r_dR = r.I8();
    c.r_q1R = r.U8();
    c.r_qR = r.U8();
    c.r_RS = r.U8();
    c.r_Rj = r.U8();
    c.r_Ta = r.I8();
    c.r_RT = r.U8();
    c.r_RT2 = r.U8();
    c.r_Ipq = r.I16();
    c.r_Ij = r.I16();
    c.r_STDetected = r.U8() != 0;
    c.r_Aamp = r.I16();
    c.r_Bamp = r.I16();
    c.r_ABavg = r.I16();
    c.r_NoLead_BaseCode = r.U8();
    // The 24th byte is padding, skipped so the next record starts in place.
    r.Skip(1);
    return c;
}

// The oldest format names the lead channel by a single bit of a word.
uint8_t LeadChannelOfBit(uint16_t aBits) {
    // Returns k + 1 only when exactly bit k of the low 8 is set: 0x0004 gives 3, while 0, 0x0006
    // or a bit above 7 gives 0.
    for (int k = 0; k < 8; ++k)
        if (aBits == (1u << k)) return static_cast<uint8_t>(k + 1);
    return 0;
}

std::string ChannelCountError(long long aCount) {
    return "BeatBlock: channel count out of range: " + std::to_string(aCount);
}

} // namespace

// ---- ThxDataTEGObject ----

ThxDataTEGObject::ThxDataTEGObject(ThxTEGContainer* aContainer, uint8_t aTEG_ID) : fContainer(aContainer) {
    // Every tag header is stamped with '$' and the type code the subclass passes in.
    fHeaderRec.rMagic = u'$';
    fHeaderRec.rType = aTEG_ID;
}

void ThxDataTEGObject::LoadFromStream(LeReader& aStrm, bool aHeaderOnly) {
    // An offset of 0 reads from wherever the reader already stands.
    if (fHeaderRec.rOffset != 0) aStrm.Seek(fHeaderRec.rOffset);
    LoadPayload(aStrm, aHeaderOnly);
}

void ThxDataTEGObject::SaveToStream(LeWriter& aStrm, bool aUpdateOnly) { SavePayload(aStrm, aUpdateOnly); }

// The default handles no command and leaves aResult untouched.
void ThxDataTEGObject::Operation(int, intptr_t, bool&, intptr_t) {}

// ---- ThxAbstractECGTable ----

ThxAbstractECGTable::ThxAbstractECGTable(ThxTEGContainer* aContainer, uint8_t aTEG_ID)
    : ThxDataTEGObject(aContainer, aTEG_ID) {}

void ThxAbstractECGTable::CheckECG() const {
    if (fECG == nullptr) throw EcvError(std::string(ClassName()) + " has no ECG link pointer");
}

// Unlike ECG(), this throws instead of returning nullptr when no recording is linked.
TcvBaseECGObject* ThxAbstractECGTable::GetECG() const {
    CheckECG();
    return fECG;
}

// Asks the linked recording; throws through CheckECG when none is linked.
int ThxAbstractECGTable::GetChannelCount() const {
    CheckECG();
    return fECG->REG_ChannelCount();
}

// ---- ThxBeatBlockObject ----

ThxBeatBlockObject::ThxBeatBlockObject(ThxBeatBlockTable* aTable) : fTable(aTable) {
    // Allocates the initial 64 beat slots; no channel records exist until InitializeBlock.
    EnsureCapacity(cvInitialCapacity);
}

// Only grows: from the current capacity (64 when none), adds 20 until aCount fits, capped at
// 65535. From 64, aCount 100 gives 84, then 104.
void ThxBeatBlockObject::EnsureCapacity(int aCount) {
    int cap = fCapacity == 0 ? cvInitialCapacity : fCapacity;
    while (cap < aCount) cap += cvCapacityStep;
    cap = std::min(cap, cvMaxBeats);
    // An unchanged capacity with storage present needs no resize; the first call still allocates
    // because the array is empty.
    if (cap == fCapacity && !fBeatArray.empty()) return;
    fCapacity = static_cast<uint16_t>(cap);
    fBeatArray.resize(static_cast<std::size_t>(cap));
    // Only active channels follow the beat array's size; the others stay empty as InitializeBlock
    // left them.
    for (int ch = 0; ch < fChannelCount; ++ch) fChannelBeatData[static_cast<std::size_t>(ch)].resize(fBeatArray.size());
}

// Discards every channel record: active channels get zeroed records for every slot of the beat
// array (capacity, not beat count), the rest are emptied.
void ThxBeatBlockObject::InitializeBlock(int aChannelCount) {
    if (aChannelCount < 0 || aChannelCount > cvMaxChannels) throw EcvError(ChannelCountError(aChannelCount));
    fChannelCount = static_cast<uint8_t>(aChannelCount);
    for (int ch = 0; ch < cvMaxChannels; ++ch) {
        auto& a = fChannelBeatData[static_cast<std::size_t>(ch)];
        a.assign(ch < aChannelCount ? fBeatArray.size() : 0, ThxBeatChannelPropRec{});
    }
}

void ThxBeatBlockObject::SetBeatCount(int aCount) {
    // Clamped to 0..65535 before anything changes, so a negative count empties the block.
    aCount = std::clamp(aCount, 0, cvMaxBeats);
    EnsureCapacity(aCount);
    // Beats beyond the new end are zeroed, so growing again gives zero beats.
    for (int i = aCount; i < fDataLength; ++i) {
        fBeatArray[static_cast<std::size_t>(i)] = ThxBeatPropRec{};
        for (int ch = 0; ch < fChannelCount; ++ch)
            fChannelBeatData[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] = ThxBeatChannelPropRec{};
    }
    fDataLength = static_cast<uint16_t>(aCount);
}

bool ThxBeatBlockObject::AddTableBeat(uint8_t aBaseCode, int32_t aRR, uint8_t aChannelNo) {
    // aRR is narrowed to the 16-bit rRR; DoInsertBeat checks it against INT16_MAX first. The new
    // beat's channel records are the zeroed slots SetBeatCount left.
    if (aRR < 1 || fDataLength >= cvMaxBeats) return false;
    const int i = fDataLength;
    SetBeatCount(i + 1);
    auto& b = fBeatArray[static_cast<std::size_t>(i)];
    b = ThxBeatPropRec{};
    b.rRR = static_cast<int16_t>(aRR);
    b.rBaseCode = aBaseCode;
    b.rLeadChannel = aChannelNo;
    return true;
}

ThxBeatRec ThxBeatBlockObject::InsertTableBeat(uint8_t aBaseCode, int aIndex, int16_t aRR) {
    ThxBeatRec rec;
    // A default ThxBeatRec comes back for an index outside 0..BeatCount or a full block; aIndex
    // equal to BeatCount appends.
    if (aIndex < 0 || aIndex > fDataLength || fDataLength >= cvMaxBeats) return rec;
    // Read before the shift: the RR of the beat that moves to aIndex + 1.
    const int16_t oldRR = aIndex < fDataLength ? fBeatArray[static_cast<std::size_t>(aIndex)].rRR : 0;
    SetBeatCount(fDataLength + 1);
    const auto at = static_cast<std::ptrdiff_t>(aIndex);
    const auto end = static_cast<std::ptrdiff_t>(fDataLength);
    // Shifts beats aIndex..end-2 one slot right; end is already the grown count, so the zeroed
    // last slot receives the old last beat.
    std::move_backward(fBeatArray.begin() + at, fBeatArray.begin() + end - 1, fBeatArray.begin() + end);
    for (int ch = 0; ch < fChannelCount; ++ch) {
        auto& a = fChannelBeatData[static_cast<std::size_t>(ch)];
        std::move_backward(a.begin() + at, a.begin() + end - 1, a.begin() + end);
        a[static_cast<std::size_t>(aIndex)] = ThxBeatChannelPropRec{};
    }
    auto& b = fBeatArray[static_cast<std::size_t>(aIndex)];
    b = ThxBeatPropRec{};
    b.rRR = aRR;
    b.rBaseCode = aBaseCode;
    // The shifted beat now counts from the new one: RRs 100 then 200 with aRR 50 at index 1 put
    // the new beat 150 after the block start and cut the shifted beat's RR to 150, so it stays at
    // 300.
    if (aIndex + 1 < fDataLength) {
        auto& next = fBeatArray[static_cast<std::size_t>(aIndex + 1)];
        next.rRR = static_cast<int16_t>(next.rRR - aRR);
    }
    // Without a table the block index reads 0.
    rec.rBeatBlockIndex = fTable ? fTable->IndexOf(this) : 0;
    rec.rBeatBlockEntry = aIndex;
    rec.rBaseCode = aBaseCode;
    rec.rRR = oldRR;
    rec.rPQ = -1;
    rec.rqR = 0;
    rec.rRj = 0;
    return rec;
}

bool ThxBeatBlockObject::DeleteTableBeat(int aBeatEntry) {
    // The following beat keeps its own RR, so it moves earlier by the removed RR; DoDeleteBeat
    // adds that RR back to it.
    if (fDataLength == 0 || aBeatEntry < 0 || aBeatEntry >= fDataLength) return false;
    const auto at = static_cast<std::ptrdiff_t>(aBeatEntry);
    const auto end = static_cast<std::ptrdiff_t>(fDataLength);
    std::move(fBeatArray.begin() + at + 1, fBeatArray.begin() + end, fBeatArray.begin() + at);
    for (int ch = 0; ch < fChannelCount; ++ch) {
        auto& a = fChannelBeatData[static_cast<std::size_t>(ch)];
        std::move(a.begin() + at + 1, a.begin() + end, a.begin() + at);
    }
    // Zeroes the stale copy left in the old last slot.
    SetBeatCount(fDataLength - 1);
    return true;
}

void ThxBeatBlockObject::LastMarkInChannelMap(int aChannelNo) {
    // Only channels 0..7 fit the 8-bit map; other channels and an empty block are ignored.
    if (fDataLength == 0 || aChannelNo < 0 || aChannelNo > 7) return;
    auto& b = fBeatArray[static_cast<std::size_t>(fDataLength - 1)];
    b.rDetectChannelMap = static_cast<uint8_t>(b.rDetectChannelMap | (1u << aChannelNo));
}

ThxBeatChannelPropRec* ThxBeatBlockObject::GetBeatChannelPropRecPointer(int aChannelNo, int aBeatNo) {
    if (aChannelNo < 1 || aChannelNo > fChannelCount || aBeatNo < 0 || aBeatNo >= fDataLength) return nullptr;
    return &fChannelBeatData[static_cast<std::size_t>(aChannelNo - 1)][static_cast<std::size_t>(aBeatNo)];
}

const ThxBeatChannelPropRec* ThxBeatBlockObject::GetBeatChannelPropRecPointer(int aChannelNo, int aBeatNo) const {
    // Shares the range checks of the non-const overload.
    return const_cast<ThxBeatBlockObject*>(this)->GetBeatChannelPropRecPointer(aChannelNo, aBeatNo);
}

ThxBeatChannelPropRec ThxBeatBlockObject::GetBeatChannelPropRec(int aChannelNo, int aBeatNo) const {
    const auto* p = GetBeatChannelPropRecPointer(aChannelNo, aBeatNo);
    return p ? *p : ThxBeatChannelPropRec{};
}

// Adds this beat's r_dR and subtracts the previous beat's: RR 200 with r_dR 3 now and -2 before
// gives 205. The first beat or a channel out of range gives the plain RR; an index out of range
// gives 0.
int32_t ThxBeatBlockObject::GetChannelRR(int aChannel, int aIndex) const {
    if (aIndex < 0 || aIndex >= fDataLength) return 0;
    const int32_t rr = fBeatArray[static_cast<std::size_t>(aIndex)].rRR;
    if (aIndex == 0) return rr;
    const auto* cur = GetBeatChannelPropRecPointer(aChannel, aIndex);
    const auto* prev = GetBeatChannelPropRecPointer(aChannel, aIndex - 1);
    if (!cur || !prev) return rr;
    return rr + cur->r_dR - prev->r_dR;
}

// The beat index is 0-based and the channel 1-based; each message starts with aOpName.
void ThxBeatBlockObject::CheckBeatIndex(const char* aOpName, int aChannel, int aIndex) const {
    if (aIndex < 0 || aIndex >= fDataLength)
        throw EcvError(std::string(aOpName) + ": index out of range: " + std::to_string(aIndex));
    if (aChannel < 1 || aChannel > fChannelCount)
        throw EcvError(std::string(aOpName) + ": channel id out of range: " + std::to_string(aChannel));
}

int16_t ThxBeatBlockObject::GetA_STValue(int aChannel, int aIndex) const {
    CheckBeatIndex("GetA_STValue", aChannel, aIndex);
    return GetBeatChannelPropRecPointer(aChannel, aIndex)->r_Aamp;
}

int16_t ThxBeatBlockObject::GetB_STValue(int aChannel, int aIndex) const {
    CheckBeatIndex("GetB_STValue", aChannel, aIndex);
    return GetBeatChannelPropRecPointer(aChannel, aIndex)->r_Bamp;
}

bool ThxBeatBlockObject::GetST_Detected(int aChannel, int aIndex) const {
    CheckBeatIndex("GetST_Detected", aChannel, aIndex);
    return GetBeatChannelPropRecPointer(aChannel, aIndex)->r_STDetected;
}

float ThxBeatBlockObject::GetAB_STMean(int aChannel, int aIndex) const {
    // Both getters check the indexes, so a bad index throws. A = 10 and B = 15 give 12.5 here and
    // 5 from GetAB_STDelta.
    const float a = GetA_STValue(aChannel, aIndex);
    const float b = GetB_STValue(aChannel, aIndex);
    return (a + b) * 0.5f;
}

float ThxBeatBlockObject::GetAB_STDelta(int aChannel, int aIndex) const {
    const float a = GetA_STValue(aChannel, aIndex);
    const float b = GetB_STValue(aChannel, aIndex);
    return b - a;
}

int32_t ThxBeatBlockObject::GetQT_Value(int aChannel, int aIndex) const {
    CheckBeatIndex("GetQT_Value", aChannel, aIndex);
    const auto* c = GetBeatChannelPropRecPointer(aChannel, aIndex);
    // Zero stands for an unset q1R or RT2, so either one unset, or a beat not coded cvBeatNormal,
    // gives 0.
    if (fBeatArray[static_cast<std::size_t>(aIndex)].rBaseCode != cvBeatNormal || c->r_q1R == 0 || c->r_RT2 == 0)
        return 0;
    // Both are 16-bit unsigned and widened before adding: 40 + 300 gives 340 time counts.
    return int32_t{c->r_q1R} + int32_t{c->r_RT2};
}

int32_t ThxBeatBlockObject::GetQT_ValueInMS(int aChannel, int aIndex) const {
    // Index errors are thrown before the table link is checked; GetECG then throws for a table
    // with no recording.
    const int32_t qt = GetQT_Value(aChannel, aIndex);
    if (!fTable) throw EcvError("ThxBeatBlockTable has no ECG link pointer");
    return fTable->GetECG()->ConvertTimeCountToMS(qt);
}

int32_t ThxBeatBlockObject::FinishTimeCount() const {
    // Summed in 64 bits and narrowed at the end: start 1000 with RRs 200 and 300 gives 1500. An
    // empty block finishes at its start.
    int64_t t = fStartTimeCount;
    for (int i = 0; i < fDataLength; ++i) t += fBeatArray[static_cast<std::size_t>(i)].rRR;
    return static_cast<int32_t>(t);
}

std::span<ThxBeatChannelPropRec> ThxBeatBlockObject::ChannelBeatData(int aChannelNo) {
    if (aChannelNo < 1 || aChannelNo > fChannelCount) return {};
    // Covers only the beats in use, not the spare capacity.
    return {fChannelBeatData[static_cast<std::size_t>(aChannelNo - 1)].data(), fDataLength};
}

std::span<const ThxBeatChannelPropRec> ThxBeatBlockObject::ChannelBeatData(int aChannelNo) const {
    return const_cast<ThxBeatBlockObject*>(this)->ChannelBeatData(aChannelNo);
}

void ThxBeatBlockObject::LoadFromStream(LeReader& r) {
    // Layout: I32 start, block mark, U16 beat count, the beat records, block mark, U8 channel
    // count, then per channel a mark and one record per beat. Each channel's mark picks full or
    // compact records on its own.
    fStartTimeCount = r.I32();
    if (r.U8() != kBlockMark) throw EcvError("BeatBlock: RR data stream corrupted");
    const int n = r.U16();
    r.Need(static_cast<std::size_t>(n) * cvBeatPropRecSize);
    // Channels are dropped first so that sizing the beats touches no channel array; the second
    // InitializeBlock then sizes them to the loaded capacity.
    InitializeBlock(0);
    SetBeatCount(n);
    for (int i = 0; i < n; ++i) fBeatArray[static_cast<std::size_t>(i)] = ReadBeatProp(r);
    if (r.U8() != kBlockMark) throw EcvError("BeatBlock: RR data stream corrupted");
    const int channels = r.U8();
    // The byte cannot be negative, so only the upper bound is checked.
    if (channels > cvMaxChannels) throw EcvError(ChannelCountError(channels));
    InitializeBlock(channels);
    for (int ch = 0; ch < channels; ++ch) {
        auto& a = fChannelBeatData[static_cast<std::size_t>(ch)];
        const uint8_t mark = r.U8();
        if (mark == kChannelMark) {
            r.Need(static_cast<std::size_t>(n) * cvBeatChannelPropRecSize);
            for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = ReadChannelProp(r);
        } else if (mark == kCompactChannelMark) {
            r.Need(static_cast<std::size_t>(n) * kCompactChannelRecSize);
            for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = ReadCompactChannelProp(r);
        } else {
            throw EcvError("BeatBlock:  channel data stream corrupted");
        }
    }
}

void ThxBeatBlockObject::LoadFromStreamOld(LeReader& r) {
    // Same shape as the current format, but with 32-bit counts, 10-byte beat records and channel
    // sections holding only 7-byte ST records.
    fStartTimeCount = r.I32();
    if (r.U8() != kBlockMark) throw EcvError("BeatBlock: RR data stream corrupted");
    const int32_t n = r.I32();
    // A count whose records could not fit in the remaining bytes is refused before SetBeatCount
    // sizes the block.
    if (n < 0 || n > cvMaxBeats || static_cast<std::size_t>(n) * kOldBeatRecSize > r.Remaining())
        throw EcvError("BeatBlock: beat count out of range: " + std::to_string(n));
    InitializeBlock(0);
    SetBeatCount(n);
    for (int i = 0; i < n; ++i) {
        auto bytes = r.Bytes(kOldBeatRecSize);
        auto& b = fBeatArray[static_cast<std::size_t>(i)];
        // Only bytes 0-1 (RR), 6-7 (channel bits) and 8 (code) are used. The map keeps the low
        // byte, and the lead comes from the whole word through LeadChannelOfBit.
        b.rRR = static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
        b.rBaseCode = bytes[8];
        b.rDetectChannelMap = bytes[6];
        b.rLeadChannel = LeadChannelOfBit(static_cast<uint16_t>(bytes[6] | (bytes[7] << 8)));
    }
    if (r.U8() != kBlockMark) throw EcvError("BeatBlock: ST data stream corrupted");
    const int32_t channels = r.I32();
    if (channels < 0 || channels > cvMaxChannels) throw EcvError(ChannelCountError(channels));
    InitializeBlock(channels);
    for (int ch = 0; ch < channels; ++ch) {
        auto& a = fChannelBeatData[static_cast<std::size_t>(ch)];
        // These records carry no P wave; beats without a record say so too.
        for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)].r_PQ = -1;
        if (r.U8() != kBlockMark) throw EcvError("BeatBlock: ST channel data stream corrupted");
        const int32_t m = r.I32();
        // m may differ from n; with fewer records the last beats keep the ST values of a fresh
        // record.
        if (m < 0 || static_cast<std::size_t>(m) * kOldChannelRecSize > r.Remaining())
            throw EcvError("BeatBlock: ST record count out of range: " + std::to_string(m));
        for (int32_t i = 0; i < m; ++i) {
            const int16_t aamp = r.I16();
            const int16_t bamp = r.I16();
            const int16_t abavg = r.I16();
            const bool st = r.U8() != 0;
            // Records beyond the block's beats have no beat to belong to.
            if (i >= n) continue;
            auto& c = a[static_cast<std::size_t>(i)];
            c.r_Aamp = aamp;
            c.r_Bamp = bamp;
            c.r_ABavg = abavg;
            c.r_STDetected = st;
        }
    }
}

void ThxBeatBlockObject::SaveToStream(LeWriter& w) const {
    // Always writes the current layout with full channel records, so blocks read in the old or
    // compact forms are saved converted. Only beats in use are written.
    w.I32(fStartTimeCount);
    w.U8(kBlockMark);
    w.U16(fDataLength);
    for (int i = 0; i < fDataLength; ++i) WriteBeatProp(w, fBeatArray[static_cast<std::size_t>(i)]);
    w.U8(kBlockMark);
    w.U8(fChannelCount);
    for (int ch = 0; ch < fChannelCount; ++ch) {
        w.U8(kChannelMark);
        const auto& a = fChannelBeatData[static_cast<std::size_t>(ch)];
        for (int i = 0; i < fDataLength; ++i) WriteChannelProp(w, a[static_cast<std::size_t>(i)]);
    }
}

// ---- ThxBeatBlockTable ----

ThxBeatBlockTable::ThxBeatBlockTable(ThxTEGContainer* aContainer) : ThxAbstractECGTable(aContainer, cvTEG_ID) {}

ThxBeatBlockTable::~ThxBeatBlockTable() { Clear(); }

void ThxBeatBlockTable::Clear() { fBeatBlocks.Clear(); }

ThxBeatBlockObject* ThxBeatBlockTable::Add(std::unique_ptr<ThxBeatBlockObject> aItem) {
    return fBeatBlocks.Add(std::move(aItem));
}

void ThxBeatBlockTable::LoadPayload(LeReader& r, bool aHeaderOnly) {
    // Existing blocks are dropped even for a header-only read, which then leaves the table empty.
    Clear();
    if (aHeaderOnly) return;
    const uint8_t format = r.U8();
    if (format != kFormatCurrent && format != kFormatOld) throw EcvError("BeatList: stream data corrupted");
    const int32_t count = r.I32();
    const std::size_t minBlock = format == kFormatCurrent ? kMinBlockSize : kMinOldBlockSize;
    // Every block needs at least minBlock bytes, so a count beyond remaining / minBlock is refused
    // before any block is made.
    if (count < 0 || static_cast<std::size_t>(count) > r.Remaining() / minBlock)
        throw EcvError("BeatList: block count out of range: " + std::to_string(count));
    for (int32_t i = 0; i < count; ++i) {
        auto block = std::make_unique<ThxBeatBlockObject>(this);
        auto* b = block.get();
        // The table keeps the blocks read so far, even when this one fails.
        Add(std::move(block));
        if (format == kFormatCurrent)
            b->LoadFromStream(r);
        else
            b->LoadFromStreamOld(r);
    }
}

void ThxBeatBlockTable::SavePayload(LeWriter& w, bool) {
    // Always writes the current format; aUpdateOnly is ignored.
    w.U8(kFormatCurrent);
    w.I32(Count());
    for (int i = 0; i < Count(); ++i) Items(i)->SaveToStream(w);
}

void ThxBeatBlockTable::LoadFromBytes(std::span<const uint8_t> aBytes) {
    LeReader r(aBytes, kStreamReadError);
    LoadFromStream(r, false);
}

std::vector<uint8_t> ThxBeatBlockTable::SaveToBytes() {
    LeWriter w;
    SaveToStream(w, false);
    return std::move(w.Buffer());
}

// Guesses a block from the time's share of the recording's RangeTimeCount, then walks back while
// the time is before the block start, or forward while the block finishes at or before it. With 11
// blocks, range 1000 and time 500, the guess is block 5.
int ThxBeatBlockTable::FindBeatBlockIndexByTimeCount(int32_t aTimeCount) const {
    const int count = Count();
    if (count == 0) return -1;
    // Times before the first block belong to it.
    if (aTimeCount < Items(0)->StartTimeCount()) return 0;
    // GetECG throws when no recording is linked.
    const int32_t range = GetECG()->RangeTimeCount();
    // Without a length to scale by, start from the first block.
    int64_t idx = range > 0 ? (int64_t{count - 1} * aTimeCount) / range : 0;
    idx = std::clamp<int64_t>(idx, 0, count - 1);
    int i = static_cast<int>(idx);
    if (aTimeCount < Items(i)->FinishTimeCount()) {
        while (aTimeCount < Items(i)->StartTimeCount()) {
            --i;
            if (i < 0) return -1;
        }
        return i;
    }
    while (i < count && Items(i)->FinishTimeCount() <= aTimeCount) ++i;
    if (i < count) return i;
    return Items(count - 1)->FinishTimeCount() == aTimeCount ? count - 1 : -1;
}

ThxBeatBlockObject* ThxBeatBlockTable::FindBeatBlockByTimeCount(int32_t aTimeCount) const {
    const int i = FindBeatBlockIndexByTimeCount(aTimeCount);
    return i < 0 ? nullptr : Items(i);
}

// Channel values come from the beat's 1-based lead channel. A lead of 0 or beyond the channel
// count finds no record and gives PQ -1 with zero qR, Rj and dR; aWithdR false also leaves dR 0.
ThxBeatRec ThxBeatBlockTable::MakeBeatRec(int aBlock, int aEntry, int32_t aTimeCount, bool aWithdR) const {
    const ThxBeatBlockObject* b = Items(aBlock);
    const ThxBeatPropRec& p = b->Beat(aEntry);
    ThxBeatRec rec;
    rec.rR_TimeCount = aTimeCount;
    rec.rBeatBlockIndex = aBlock;
    rec.rBeatBlockEntry = aEntry;
    rec.rRR = p.rRR;
    rec.rBaseCode = p.rBaseCode;
    rec.rDetectChannelMap = p.rDetectChannelMap;
    rec.rLeadChannel = p.rLeadChannel;
    if (const auto* c = b->GetBeatChannelPropRecPointer(p.rLeadChannel, aEntry)) {
        rec.rPQ = c->r_PQ;
        rec.rqR = c->r_qR;
        rec.rRj = static_cast<int16_t>(c->r_Rj);
        rec.rdR = aWithdR ? c->r_dR : 0;
    } else {
        rec.rPQ = -1;
        rec.rqR = 0;
        rec.rRj = 0;
        rec.rdR = 0;
    }
    return rec;
}

// Returns the first beat after the time, or the block's last beat when none is after it. With
// start 1000 and RRs 200 and 300 (beats at 1200 and 1500), time 1300 gives entry 1 at 1500, and so
// does time 1200, the first beat's own time.
ThxBeatRec ThxBeatBlockTable::FindBeatByTimeCount(int32_t aTimeCount) const {
    const int bi = FindBeatBlockIndexByTimeCount(aTimeCount);
    // An empty block counts as no beat; the result then has block index -1.
    if (bi < 0 || Items(bi)->BeatCount() == 0) {
        ThxBeatRec none{};
        none.rBeatBlockIndex = -1;
        none.rPQ = 0;
        return none;
    }
    const ThxBeatBlockObject* b = Items(bi);
    int32_t t = b->StartTimeCount();
    int e = 0;
    for (;; ++e) {
        t += b->Beat(e).rRR;
        if (t > aTimeCount || e == b->BeatCount() - 1) break;
    }
    ThxBeatRec rec = MakeBeatRec(bi, e, t, false);
    if (bi == Count() - 1 && e == b->BeatCount() - 1 && e > 0) rec.rRR = b->Beat(e - 1).rRR;
    return rec;
}

ThxBeatRec ThxBeatBlockTable::FindFirstBeat() const {
    // Only block 0 is consulted: when it has no beats the result has block index -1, whatever
    // later blocks hold.
    if (Count() == 0 || Items(0)->BeatCount() == 0) {
        ThxBeatRec none;
        none.rBeatBlockIndex = -1;
        return none;
    }
    // The first beat's time is its block start plus its RR.
    return MakeBeatRec(0, 0, Items(0)->StartTimeCount() + Items(0)->Beat(0).rRR, true);
}

bool ThxBeatBlockTable::NextPosition(int& aBlock, int& aEntry) const {
    // Empty blocks are skipped: from the last entry of block 0 with block 1 empty, the next
    // position is entry 0 of block 2.
    int b = aBlock, e = aEntry + 1;
    while (b < Count() && e >= Items(b)->BeatCount()) {
        ++b;
        e = 0;
    }
    if (b >= Count()) return false;
    aBlock = b;
    aEntry = e;
    return true;
}

bool ThxBeatBlockTable::PredPosition(int& aBlock, int& aEntry) const {
    // Going below entry 0 steps to the last entry of an earlier block; an empty block gives -1 and
    // the loop goes on.
    int b = aBlock, e = aEntry - 1;
    while (e < 0) {
        --b;
        if (b < 0) return false;
        e = Items(b)->BeatCount() - 1;
    }
    aBlock = b;
    aEntry = e;
    return true;
}

bool ThxBeatBlockTable::BeatExists(const ThxBeatRec& aBeat) const {
    return aBeat.rBeatBlockIndex >= 0 && aBeat.rBeatBlockIndex < Count() && aBeat.rBeatBlockEntry >= 0 &&
           aBeat.rBeatBlockEntry < Items(aBeat.rBeatBlockIndex)->BeatCount();
}

ThxBeatRec ThxBeatBlockTable::FindNextBeat(const ThxBeatRec& aBeat) const {
    // A failure returns a copy of aBeat with block index -1.
    ThxBeatRec none = aBeat;
    none.rBeatBlockIndex = -1;
    if (aBeat.rBeatBlockIndex < 0 || aBeat.rBeatBlockIndex >= Count()) return none;
    int b = aBeat.rBeatBlockIndex, e = aBeat.rBeatBlockEntry;
    if (!NextPosition(b, e)) return none;
    // This beat's time plus the next RR holds across blocks too, since a block starts where the
    // previous one finishes and its first RR counts from that start.
    return MakeBeatRec(b, e, aBeat.rR_TimeCount + Items(b)->Beat(e).rRR, true);
}

ThxBeatRec ThxBeatBlockTable::FindPredBeat(const ThxBeatRec& aBeat) const {
    ThxBeatRec none = aBeat;
    none.rBeatBlockIndex = -1;
    if (aBeat.rBeatBlockIndex < 0 || aBeat.rBeatBlockIndex >= Count()) return none;
    int b = aBeat.rBeatBlockIndex, e = aBeat.rBeatBlockEntry;
    if (!PredPosition(b, e)) return none;
    // The previous beat lies at this time minus aBeat.rRR, so the result depends on the RR held in
    // aBeat.
    return MakeBeatRec(b, e, aBeat.rR_TimeCount - aBeat.rRR, true);
}

void ThxBeatBlockTable::ClearLead(ThxBeatPropRec& aBeat) const {
    // Edited beats lose their lead channel unless user edit mode is locked; with lead 0,
    // MakeBeatRec finds no channel record for them.
    if (!fLockUserEditMode) aBeat.rLeadChannel = 0;
}

// Only the first beat from aBlock on matters: its RR becomes old RR + old start - new start. RR
// 30000 at start 5000 moved to 2000 would need 33000, above INT16_MAX, so false. No beat from
// aBlock on gives true.
bool ThxBeatBlockTable::BlockStartMoveFits(int aBlock, int64_t aNewStart) const {
    for (int k = aBlock; k < Count(); ++k) {
        const ThxBeatBlockObject* b = Items(k);
        if (b->BeatCount() > 0)
            return int64_t{b->Beat(0).rRR} + b->StartTimeCount() - aNewStart <= INT16_MAX;
    }
    return true;
}

void ThxBeatBlockTable::MoveBlockStartKeepingBeats(int aBlock, int32_t aNewStart, bool aClearLead) {
    // Empty blocks take the new start and the walk goes on; the first non-empty block takes it and
    // its first RR absorbs the difference. Start 5000 to 4900 with RR 100 gives RR 200, keeping
    // the beat at 5100.
    for (int k = aBlock; k < Count(); ++k) {
        ThxBeatBlockObject* b = Items(k);
        const int32_t oldStart = b->StartTimeCount();
        b->SetStartTimeCount(aNewStart);
        if (b->BeatCount() > 0) {
            auto& first = b->Beat(0);
            first.rRR = static_cast<int16_t>(first.rRR + (oldStart - aNewStart));
            if (aClearLead) ClearLead(first);
            return;
        }
    }
}

ThxBeatRec ThxBeatBlockTable::DoInsertBeat(int32_t aTimeCount, uint8_t aBaseCode) {
    // Places the beat between the found beat and the one before it, or after the last beat. A
    // refused insert returns the found beat's record; no beat found gives block index -1.
    ThxBeatRec found = FindBeatByTimeCount(aTimeCount);
    if (found.rBeatBlockIndex < 0) return found;
    if (found.rBeatBlockIndex == 0 && found.rBeatBlockEntry == 0) {
        ThxBeatBlockObject* first = Items(0);
        const int32_t start = first->StartTimeCount();
        // Folding the start into the first RR lets a time before the old start go ahead of the
        // first beat: start 400 with RR 300 becomes start 0 with RR 700.
        const int32_t rr = first->Beat(0).rRR + start;
        // Only while the first RR can still hold the distance from 0.
        if (start > 0 && rr <= INT16_MAX) {
            first->Beat(0).rRR = static_cast<int16_t>(rr);
            first->SetStartTimeCount(0);
            // Looked up again because the lookup now sees the changed start.
            found = FindBeatByTimeCount(aTimeCount);
        }
    }
    ThxBeatBlockObject* b = Items(found.rBeatBlockIndex);
    // Only the very last beat can lie at or before the time: a new beat
    // then goes after it (inserting before it would reverse their order).
    if (aTimeCount >= found.rR_TimeCount) {
        const int32_t after = aTimeCount - found.rR_TimeCount;
        // A gap under 2 time counts, or beyond the 16-bit RR, is refused.
        if (after < 2 || after > INT16_MAX) return found;
        const int entry = b->BeatCount();
        if (!b->AddTableBeat(aBaseCode, after, 0)) return found;
        return MakeBeatRec(found.rBeatBlockIndex, entry, aTimeCount, true);
    }
    // The found beat's own RR: the lookup reports the one before it for the
    // very last beat.
    const int32_t ownRR = b->Beat(found.rBeatBlockEntry).rRR;
    // d is the distance from the previous beat or block start. Previous beat at 1200, found beat
    // at 1500 with RR 300, and time 1300 give d 100; InsertTableBeat then cuts the found beat's RR
    // to 200. A time equal to the previous beat gives d 0 and is refused.
    const int32_t d = aTimeCount - (found.rR_TimeCount - ownRR);
    if (d < 2) return found;
    // d fits 16 bits because the time lies before the found beat, so d is below its RR.
    b->InsertTableBeat(aBaseCode, found.rBeatBlockEntry, static_cast<int16_t>(d));
    return MakeBeatRec(found.rBeatBlockIndex, found.rBeatBlockEntry, aTimeCount, true);
}

bool ThxBeatBlockTable::DoMoveBeat(const ThxBeatRec& aBeat, int16_t aNewRR) {
    // aNewRR is the beat's new distance from its predecessor. delta = old RR - new RR is how far
    // the beat moves earlier, and the next RR grows by delta so later beats keep their times. RRs
    // below 2 are refused.
    if (!BeatExists(aBeat) || aNewRR <= 1) return false;
    const int bi = aBeat.rBeatBlockIndex;
    const int entry = aBeat.rBeatBlockEntry;
    ThxBeatBlockObject* block = Items(bi);
    ThxBeatPropRec& beat = block->Beat(entry);
    int32_t delta = beat.rRR - aNewRR;
    // A following beat whose RR cannot hold the longer distance would move:
    // the edit is refused and nothing changes.
    if (entry + 1 < block->BeatCount()) {
        if (block->Beat(entry + 1).rRR + delta > INT16_MAX) return false;
    } else if (bi + 1 < Count() &&
               !BlockStartMoveFits(bi + 1, int64_t{block->FinishTimeCount()} - delta)) {
        // For a block's last beat, the next block would start at the new finish, finish - delta,
        // and its first RR must still fit.
        return false;
    }
    beat.rRR = aNewRR;
    ClearLead(beat);
    // moved is the beat's new absolute time, used to find later beats it passed.
    int64_t moved = block->StartTimeCount();
    for (int i = 0; i <= entry; ++i) moved += block->Beat(i).rRR;

    bool deleted = false;
    // Beats of the same block that the move passed are removed; their RR
    // stays in the distance, so every later beat keeps its time.
    while (entry + 1 < block->BeatCount()) {
        ThxBeatPropRec& next = block->Beat(entry + 1);
        if (next.rRR + delta >= 0) {
            next.rRR = static_cast<int16_t>(next.rRR + delta);
            // Returns true once a beat of this block absorbs the move, whether or not beats were
            // deleted before it.
            return true;
        }
        // With beats at 1100 and 1200 (RR 100 each) and the moved beat going from 1000 to 1150
        // (delta -150), the 1100 beat is deleted, delta becomes -50, and the 1200 beat gets RR 50.
        delta += next.rRR;
        block->DeleteTableBeat(entry + 1);
        deleted = true;
    }
    // The next beat lies in a later block, whose start must follow this
    // block's new finish.
    for (int k = bi + 1; k < Count(); ++k) {
        ThxBeatBlockObject* later = Items(k);
        while (later->BeatCount() > 0) {
            const int32_t rr = later->Beat(0).rRR;
            const int64_t first = int64_t{later->StartTimeCount()} + rr;
            if (first >= moved) {
                // Block bi + 1 and any emptied blocks after it take this block's new finish (the
                // moved beat) as start; the first remaining beat's RR absorbs the difference.
                MoveBlockStartKeepingBeats(bi + 1, block->FinishTimeCount(), false);
                return true;
            }
            later->DeleteTableBeat(0);
            // The next beat's RR counted from the deleted beat, so the block start moves to that
            // beat's time to keep the rest in place.
            later->SetStartTimeCount(static_cast<int32_t>(first));
            deleted = true;
        }
    }
    // Every later beat was passed: emptied blocks take the new finish, and the result is false
    // whenever beats were deleted.
    if (bi + 1 < Count()) MoveBlockStartKeepingBeats(bi + 1, block->FinishTimeCount(), false);
    return !deleted;
}

bool ThxBeatBlockTable::DoRenameBeat(const ThxBeatRec& aBeat, uint8_t aNewCode) {
    if (!BeatExists(aBeat)) return false;
    ThxBeatPropRec& beat = Items(aBeat.rBeatBlockIndex)->Beat(aBeat.rBeatBlockEntry);
    // False when the code is already aNewCode; the beat is left untouched.
    if (beat.rBaseCode == aNewCode) return false;
    beat.rBaseCode = aNewCode;
    ClearLead(beat);
    return true;
}

bool ThxBeatBlockTable::DoDeleteBeat(const ThxBeatRec& aBeat) {
    if (!BeatExists(aBeat)) return false;
    const int bi = aBeat.rBeatBlockIndex;
    const int e = aBeat.rBeatBlockEntry;
    ThxBeatBlockObject* b = Items(bi);
    // The removed RR goes to the beat that follows: RRs 100, 200, 150 with the middle one deleted
    // become 100, 350, so the last beat keeps its time.
    const int32_t removedRR = b->Beat(e).rRR;
    const bool wasLast = e == b->BeatCount() - 1;
    // The removed RR must fit into the RR that takes it over; otherwise the
    // following beat would move, so the beat stays.
    if (!wasLast ? b->Beat(e + 1).rRR + removedRR > INT16_MAX
                 : bi + 1 < Count() &&
                       !BlockStartMoveFits(bi + 1, int64_t{Items(bi + 1)->StartTimeCount()} - removedRR))
        return false;
    b->DeleteTableBeat(e);
    if (!wasLast) {
        ThxBeatPropRec& next = b->Beat(e);
        next.rRR = static_cast<int16_t>(next.rRR + removedRR);
        ClearLead(next);
    } else if (bi + 1 < Count()) {
        // The block now finishes removedRR earlier, so the next block starts that much earlier,
        // and its first RR grows by the same amount; that beat also loses its lead.
        MoveBlockStartKeepingBeats(bi + 1, Items(bi + 1)->StartTimeCount() - removedRR, true);
    }
    return true;
}

// ---- the beat file ----

void LoadBeatFile(const std::string& aFilename, ThxBeatBlockTable& aTable) {
    // The whole file is read into memory and parsed through LoadFromBytes.
    const std::vector<uint8_t> bytes = ReadFileBytes(aFilename);
    aTable.LoadFromBytes(bytes);
}

void SaveBeatFile(const std::string& aFilename, ThxBeatBlockTable& aTable) {
    // The payload is built in full before the file is touched, so a throw while building leaves
    // the file as it was.
    const std::vector<uint8_t> bytes = aTable.SaveToBytes();
    WriteFileAtomic(aFilename, std::span<const uint8_t>(bytes));
}

std::string BeatFileNameFor(const std::string& aRecordingFilename) {
    // Replaces the extension after the last dot unless that dot lies in a directory part, with
    // both separators counted: "data/rec.cvd" gives "data/rec.HDP", and "data.v2/rec" gives
    // "data.v2/rec.HDP".
    const auto slash = aRecordingFilename.find_last_of("/\\");
    const auto dot = aRecordingFilename.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return aRecordingFilename + ".HDP";
    return aRecordingFilename.substr(0, dot) + ".HDP";
}

} // namespace corvena
