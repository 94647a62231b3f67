/*
 * Keeps recording files in one folder and makes synthetic ones on demand. Ensure returns a file
 * that already exists, or synthesises it from the record's SynthSpec, writes it atomically and
 * stores its real size back in ClinicStore. File names are checked against a narrow pattern before
 * they are joined to the folder.
 */
#include "devserver/RecordingStore.h"

#include <cctype>
#include <cmath>

#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "util/FileIO.h"

namespace corvena::devserver {

// The folder is created at once; this overload of create_directories throws when it cannot.
RecordingStore::RecordingStore(std::filesystem::path aFolder) : fFolder(std::move(aFolder)) {
    std::filesystem::create_directories(fFolder);
}

bool RecordingStore::IsPlainFileName(const std::string& aName) {
    // Only letters, digits, "-", "_" and "." are allowed, and "." and ".." are refused, so a name
    // cannot leave the folder.
    if (aName.empty() || aName.size() > 64 || aName == "." || aName == "..") return false;
    for (char c : aName)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

namespace {
SynthOptions OptionsOf(const SynthSpec& s) {
    SynthOptions o;
    o.Rate = s.Rate;
    o.Seconds = s.Seconds;
    o.Channels = s.Channels;
    o.HeartRate = s.HeartRate;
    o.PvcEvery = s.PvcEvery;
    o.NoiseMv = s.NoiseMv;
    o.BaselineWander = true;
    o.Seed = s.Seed;
    o.RegNum = static_cast<uint16_t>(s.RegNum);
    // A Start of 0 means no time; seconds and milliseconds are dropped, and years outside the
    // header's range leave the header's own start.
    if (s.Start > 0) {
        DateTimeParts p = DecodeDateTime(s.Start);
        p.Second = p.MilliSecond = 0;
        // The header holds years 2000 to 2099 only.
        if (p.Year >= 2000 && p.Year <= 2099) o.Start = p;
    }
    return o;
}
} // namespace

std::vector<uint8_t> RecordingStore::Synthesize(const SynthSpec& aSpec) {
    SynthRecording rec = SynthesizeEcg(OptionsOf(aSpec));
    return EncodeCvd(rec.Header, rec.Frames);
}

int64_t RecordingStore::SynthesizedSize(const SynthSpec& aSpec) {
    // 16-bit codes in groups of four, after the 32-byte header.
    int64_t frames = static_cast<int64_t>(std::llround(aSpec.Rate * aSpec.Seconds));
    int64_t codes = frames * aSpec.Channels;
    return static_cast<int64_t>(kCvdHeaderSize) + (codes + 3) / 4 * 8;
}

void RecordingStore::Put(const std::string& aFileName, const std::vector<uint8_t>& aBytes) {
    if (!IsPlainFileName(aFileName)) throw std::runtime_error("refused recording file name");
    WriteFileAtomic(fFolder / aFileName, std::span<const uint8_t>(aBytes));
}

std::filesystem::path RecordingStore::Ensure(const RecordingRef& aRef, ClinicStore& aStore) {
    // An empty path means nothing can be served: a refused name, or no file and no SynthSpec.
    if (!IsPlainFileName(aRef.Source.FileName)) return {};
    std::filesystem::path path = fFolder / aRef.Source.FileName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    if (!aRef.Source.Synth) return {};
    // One maker at a time: two first downloads of one record make it once.
    std::lock_guard lock(fMakeMutex);
    // Checked again under the lock: another thread may have written the file while this one
    // waited.
    if (std::filesystem::is_regular_file(path, ec)) return path;
    std::vector<uint8_t> bytes = Synthesize(*aRef.Source.Synth);
    WriteFileAtomic(path, std::span<const uint8_t>(bytes));
    // The stored size becomes the real byte count of the written file.
    aStore.SetRecordSize(aRef.RecordId, static_cast<int64_t>(bytes.size()));
    return path;
}

} // namespace corvena::devserver
