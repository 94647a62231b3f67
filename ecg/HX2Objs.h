#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ecg/cvTypes.h"
#include "util/ByteStream.h"
#include "util/WList.h"

namespace corvena {

class TcvBaseECGObject;
class ThxBeatBlockTable;
// A holder of several tags in one stream; the client never uses one, so
// it stays opaque.
class ThxTEGContainer;

// Base of the analysis tags: a one-byte type code and a payload that reads
// and writes itself.
class ThxDataTEGObject {
public:
    ThxDataTEGObject(ThxTEGContainer* aContainer, uint8_t aTEG_ID);
    virtual ~ThxDataTEGObject() = default;
    ThxDataTEGObject(const ThxDataTEGObject&) = delete;
    ThxDataTEGObject& operator=(const ThxDataTEGObject&) = delete;

    ThxTEGContainer* Container() const { return fContainer; }
    const ThxTEGRecord& HeaderRec() const { return fHeaderRec; }
    ThxTEGRecord& HeaderRec() { return fHeaderRec; }

    // Seeks to rOffset when it is set, then reads the payload.
    void LoadFromStream(LeReader& aStrm, bool aHeaderOnly);
    // Writes the payload at the current position.
    void SaveToStream(LeWriter& aStrm, bool aUpdateOnly);

    virtual void Operation(int aOpCommand, intptr_t aParam1, bool& aResult, intptr_t aParam2);
    virtual uint8_t TEG_ID() const = 0;
    virtual bool HeaderTEG() const { return true; }
    virtual const char* ClassName() const = 0;

protected:
    virtual void LoadPayload(LeReader& aStrm, bool aHeaderOnly) = 0;
    virtual void SavePayload(LeWriter& aStrm, bool aUpdateOnly) = 0;

private:
    ThxTEGContainer* fContainer = nullptr;
    ThxTEGRecord fHeaderRec;
};

// A tag whose data belongs to one recording.
class ThxAbstractECGTable : public ThxDataTEGObject {
public:
    ThxAbstractECGTable(ThxTEGContainer* aContainer, uint8_t aTEG_ID);

    bool HeaderTEG() const override { return false; }

    // Throws "<class> has no ECG link pointer" when unlinked.
    void CheckECG() const;
    TcvBaseECGObject* GetECG() const;
    TcvBaseECGObject* ECG() const { return fECG; }
    void SetECG(TcvBaseECGObject* aECG) { fECG = aECG; }
    // Recorded channel count of the linked recording.
    int GetChannelCount() const;

private:
    TcvBaseECGObject* fECG = nullptr;
};

// A run of up to 65535 beats from a start time count, each placed by its
// RR from the previous beat (the first from the block start), with one
// measurement record per beat and channel.
class ThxBeatBlockObject {
public:
    static constexpr int cvMaxChannels = 12;
    static constexpr int cvInitialCapacity = 64;
    static constexpr int cvCapacityStep = 20;
    static constexpr int cvMaxBeats = 65535;

    explicit ThxBeatBlockObject(ThxBeatBlockTable* aTable);

    // Sets the channel count (at most 12) and allocates zeroed channel records.
    void InitializeBlock(int aChannelCount);
    // Appends a beat (empty channel map); false and nothing added when aRR < 1
    // or the block is full.
    bool AddTableBeat(uint8_t aBaseCode, int32_t aRR, uint8_t aChannelNo);
    // Inserts a hand-made beat at aIndex with RR aRR; the beat after it keeps
    // its time. The result names the block and aIndex with the code and the
    // RR that was at aIndex before the shift.
    ThxBeatRec InsertTableBeat(uint8_t aBaseCode, int aIndex, int16_t aRR);
    // Removes a beat and its channel records; false for an empty block or an
    // index out of range.
    bool DeleteTableBeat(int aBeatEntry);
    // Marks channel aChannelNo (0-based) in the last beat's channel map.
    void LastMarkInChannelMap(int aChannelNo);

    // aChannelNo is 1-based; nullptr when either index is out of range.
    ThxBeatChannelPropRec* GetBeatChannelPropRecPointer(int aChannelNo, int aBeatNo);
    const ThxBeatChannelPropRec* GetBeatChannelPropRecPointer(int aChannelNo, int aBeatNo) const;
    // A copy; zeroed when out of range.
    ThxBeatChannelPropRec GetBeatChannelPropRec(int aChannelNo, int aBeatNo) const;
    // RR seen in one channel (1-based): corrected by that channel's R offsets.
    int32_t GetChannelRR(int aChannel, int aIndex) const;

    // Per-channel values (channel 1-based); out-of-range indexes throw.
    int16_t GetA_STValue(int aChannel, int aIndex) const;
    int16_t GetB_STValue(int aChannel, int aIndex) const;
    bool GetST_Detected(int aChannel, int aIndex) const;
    float GetAB_STMean(int aChannel, int aIndex) const;
    float GetAB_STDelta(int aChannel, int aIndex) const;
    // q1R + RT2 for normal beats with both set, else 0 (time counts).
    int32_t GetQT_Value(int aChannel, int aIndex) const;
    int32_t GetQT_ValueInMS(int aChannel, int aIndex) const;

    ThxBeatBlockTable* Table() const { return fTable; }
    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool aValue) { fEnabled = aValue; }
    int32_t StartTimeCount() const { return fStartTimeCount; }
    void SetStartTimeCount(int32_t aValue) { fStartTimeCount = aValue; }
    int BeatCount() const { return fDataLength; }
    // Resizes; new beats and records are zero.
    void SetBeatCount(int aCount);
    int Capacity() const { return fCapacity; }
    int ChannelCount() const { return fChannelCount; }
    // Start plus all RRs: the time count of the last beat.
    int32_t FinishTimeCount() const;

    ThxBeatPropRec& Beat(int aIndex) { return fBeatArray[static_cast<std::size_t>(aIndex)]; }
    const ThxBeatPropRec& Beat(int aIndex) const { return fBeatArray[static_cast<std::size_t>(aIndex)]; }
    std::span<const ThxBeatPropRec> BeatArray() const { return {fBeatArray.data(), fDataLength}; }
    // Records of channel aChannelNo (1-based), one per beat.
    std::span<ThxBeatChannelPropRec> ChannelBeatData(int aChannelNo);
    std::span<const ThxBeatChannelPropRec> ChannelBeatData(int aChannelNo) const;

    // Current format (written) and the compact channel sections of the
    // earlier one; LoadFromStreamOld reads blocks of the oldest format.
    void LoadFromStream(LeReader& aStrm);
    void LoadFromStreamOld(LeReader& aStrm);
    void SaveToStream(LeWriter& aStrm) const;

private:
    void CheckBeatIndex(const char* aOpName, int aChannel, int aIndex) const;
    void EnsureCapacity(int aCount);

    ThxBeatBlockTable* fTable = nullptr;
    int32_t fStartTimeCount = 0;
    std::vector<ThxBeatPropRec> fBeatArray;
    std::array<std::vector<ThxBeatChannelPropRec>, cvMaxChannels> fChannelBeatData;
    uint8_t fChannelCount = 0;
    uint16_t fDataLength = 0;
    uint16_t fCapacity = 0;
    bool fEnabled = true;
};

// Every beat of a recording in contiguous blocks (a block starts where the
// previous one finishes). Tag type 66; its payload is the ".HDP" beat file.
class ThxBeatBlockTable : public ThxAbstractECGTable {
public:
    static constexpr uint8_t cvTEG_ID = 66;

    explicit ThxBeatBlockTable(ThxTEGContainer* aContainer = nullptr);
    ~ThxBeatBlockTable() override;

    uint8_t TEG_ID() const override { return cvTEG_ID; }
    const char* ClassName() const override { return "ThxBeatBlockTable"; }

    void Clear();
    ThxBeatBlockObject* Add(std::unique_ptr<ThxBeatBlockObject> aItem);
    int IndexOf(const ThxBeatBlockObject* aItem) const { return fBeatBlocks.IndexOf(aItem); }
    int Count() const { return fBeatBlocks.Count(); }
    ThxBeatBlockObject* Items(int aIndex) const { return fBeatBlocks[aIndex]; }
    bool LockUserEditMode() const { return fLockUserEditMode; }
    void SetLockUserEditMode(bool aValue) { fLockUserEditMode = aValue; }

    // Lookups.
    ThxBeatBlockObject* FindBeatBlockByTimeCount(int32_t aTimeCount) const;
    int FindBeatBlockIndexByTimeCount(int32_t aTimeCount) const;
    ThxBeatRec FindBeatByTimeCount(int32_t aTimeCount) const;
    ThxBeatRec FindFirstBeat() const;
    ThxBeatRec FindNextBeat(const ThxBeatRec& aBeat) const;
    ThxBeatRec FindPredBeat(const ThxBeatRec& aBeat) const;

    // Edits that keep every other beat at its time; the recording object
    // wraps them with the change notification.
    ThxBeatRec DoInsertBeat(int32_t aTimeCount, uint8_t aBaseCode);
    bool DoMoveBeat(const ThxBeatRec& aBeat, int16_t aNewRR);
    bool DoRenameBeat(const ThxBeatRec& aBeat, uint8_t aNewCode);
    bool DoDeleteBeat(const ThxBeatRec& aBeat);

    // The ".HDP" payload from/to a byte buffer.
    void LoadFromBytes(std::span<const uint8_t> aBytes);
    std::vector<uint8_t> SaveToBytes();

protected:
    void LoadPayload(LeReader& aStrm, bool aHeaderOnly) override;
    void SavePayload(LeWriter& aStrm, bool aUpdateOnly) override;

private:
    bool BeatExists(const ThxBeatRec& aBeat) const;
    // Fills a reference to beat aEntry of block aBlock at time aTimeCount.
    ThxBeatRec MakeBeatRec(int aBlock, int aEntry, int32_t aTimeCount, bool aWithdR) const;
    // Next/previous non-empty position; false at the ends.
    bool NextPosition(int& aBlock, int& aEntry) const;
    bool PredPosition(int& aBlock, int& aEntry) const;
    // Whether the first beat from block aBlock on can keep its time when
    // that block starts at aNewStart (its RR is 16-bit).
    bool BlockStartMoveFits(int aBlock, int64_t aNewStart) const;
    // Moves the start of block aBlock to aNewStart keeping the absolute time
    // of its beats; empty blocks pass the move on to the next block.
    void MoveBlockStartKeepingBeats(int aBlock, int32_t aNewStart, bool aClearLead);
    void ClearLead(ThxBeatPropRec& aBeat) const;

    TObjectList<ThxBeatBlockObject> fBeatBlocks;
    bool fLockUserEditMode = false;
};

// The beat file: the table's payload, nothing else.
void LoadBeatFile(const std::string& aFilename, ThxBeatBlockTable& aTable);
void SaveBeatFile(const std::string& aFilename, ThxBeatBlockTable& aTable);
// ".HDP" beside a ".cvd" recording.
std::string BeatFileNameFor(const std::string& aRecordingFilename);

} // namespace corvena
