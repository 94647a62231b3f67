/*
 * Converts a read WFDB record into the recorder's sample form and maps its beat annotations onto
 * the recorder's time counts. ImportWfdbRecord validates the channel count and the rate ratio. It
 * then builds a frame-major millivolt buffer, with gaps filled from the previous value and the
 * median optionally removed, and resamples it with libsamplerate when the rates differ. Finally it
 * trims to whole code groups and converts each value to a signed sample, counting clipped ones.
 * The annotation functions work independently and need only the record's sampling frequency and
 * the target rate.
 */
#include "ecg/WfdbImport.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

namespace {

DateTimeParts StartOf(const WfdbHeader& aHeader) {
    // Seconds and milliseconds of a given base time are not carried over; only the hour and minute
    // are, plus the date when it is in range.
    DateTimeParts start{2000, 1, 1, 0, 0, 0, 0};
    if (aHeader.BaseTime) {
        start.Hour = aHeader.BaseTime->Hour;
        start.Minute = aHeader.BaseTime->Minute;
        // A recording keeps years 2000 to 2099 only.
        if (aHeader.BaseDateGiven && aHeader.BaseTime->Year >= 2000 && aHeader.BaseTime->Year <= 2099) {
            start.Year = aHeader.BaseTime->Year;
            start.Month = aHeader.BaseTime->Month;
            start.Day = aHeader.BaseTime->Day;
        }
    }
    return start;
}

} // namespace

WfdbImportResult ImportWfdbRecord(const WfdbRecord& aRecord, const WfdbImportOptions& aOptions) {
    const int nsig = aRecord.Header.SignalCount;
    if (nsig < 1 || nsig > 15)
        throw EcvError("A recording holds 1 to 15 channels; the record has " + std::to_string(nsig) + " signals");
    if (static_cast<int>(aRecord.Samples.size()) != nsig) throw EcvError("The record's samples were not read");
    WfdbImportResult out;
    out.Header.MeasFreq = aOptions.Rate;
    CvdRateCode(aOptions.Rate);
    out.Header.CableEntry = aOptions.CableEntry;
    out.Header.ChannelCount = nsig;
    out.Header.Start = StartOf(aRecord.Header);

    const int64_t inFrames = aRecord.FrameCount();
    // ratio is output frames per input frame, e.g. 360 Hz to 256 Hz gives about 0.711; the bound
    // matches the ratio range libsamplerate accepts.
    const double ratio = aOptions.Rate / aRecord.Header.SamplingFrequency;
    if (ratio < 1.0 / 256 || ratio > 256)
        throw EcvError("Cannot resample " + std::to_string(aRecord.Header.SamplingFrequency) + " Hz to " +
                       std::to_string(aOptions.Rate) + " Hz");
    // Checked before allocating anything: the output frame estimate times the channel count must
    // stay within 2e9 samples.
    if (static_cast<double>(inFrames) * ratio * nsig > 2.0e9) throw EcvError("The record is too long for a recording");

    // Physical values in millivolts, frame-major as libsamplerate wants them.
    std::vector<float> input(static_cast<std::size_t>(inFrames) * static_cast<std::size_t>(nsig));
    out.MedianMv.assign(static_cast<std::size_t>(nsig), 0.0);
    std::vector<float> channel(static_cast<std::size_t>(inFrames));
    for (int s = 0; s < nsig; ++s) {
        // A gap before any valid sample is held at 0 mV.
        double last = 0; // a gap holds the last valid value
        for (int64_t f = 0; f < inFrames; ++f) {
            if (auto mv = aRecord.Millivolts(s, f)) last = *mv;
            channel[static_cast<std::size_t>(f)] = static_cast<float>(last);
        }
        float median = 0;
        if (aOptions.RemoveMedian && !channel.empty()) {
            std::vector<float> sorted = channel;
            // For an even count, the upper of the two middle values is taken; e.g. with 4 values,
            // the element at sorted index 2.
            auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
            std::nth_element(sorted.begin(), mid, sorted.end());
            median = *mid;
        }
        out.MedianMv[static_cast<std::size_t>(s)] = median;
        for (int64_t f = 0; f < inFrames; ++f)
            input[static_cast<std::size_t>(f * nsig + s)] = channel[static_cast<std::size_t>(f)] - median;
    }

    std::vector<float> output;
    int64_t outFrames = inFrames;
    // Equal rates or an empty record skip libsamplerate; the input buffer is moved rather than
    // copied.
    if (ratio == 1.0 || inFrames == 0) {
        output = std::move(input);
    } else {
        // Room for the expected frame count rounded up plus 16 spare frames; output_frames_gen
        // then gives how many were actually produced.
        output.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(inFrames) * ratio) + 16) *
                      static_cast<std::size_t>(nsig));
        SRC_DATA data{};
        data.data_in = input.data();
        data.input_frames = static_cast<long>(inFrames);
        data.data_out = output.data();
        data.output_frames = static_cast<long>(output.size() / static_cast<std::size_t>(nsig));
        data.src_ratio = ratio;
        // Marks this single call as holding the whole signal, so the converter flushes its tail.
        data.end_of_input = 1;
        if (int err = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, nsig); err != 0)
            throw EcvError(std::string("Resampling failed: ") + src_strerror(err));
        outFrames = data.output_frames_gen;
    }
    // The file holds whole groups of four codes; the few tail frames that
    // would not fill one are left out rather than padded.
    outFrames = CvdWholeGroupFrames(outFrames, nsig);

    out.Frames.resize(static_cast<std::size_t>(outFrames) * static_cast<std::size_t>(nsig));
    // limit is the millivolt value of 2048 codes for this entry, half of the 12-bit range; values
    // at or beyond it count as clipped.
    const double limit = 2048 / CvdCodesPerMillivolt(aOptions.CableEntry);
    for (std::size_t i = 0; i < out.Frames.size(); ++i) {
        out.Frames[i] = MillivoltsToCvdSample(output[i], aOptions.CableEntry);
        if (output[i] >= limit || output[i] < -limit) ++out.ClippedSamples;
    }
    return out;
}

std::vector<ImportedBeat> ConvertBeatAnnotations(const std::vector<WfdbAnnotation>& aAnnotations,
                                                 double aSamplingFrequency, int aRate) {
    std::vector<ImportedBeat> out;
    for (const WfdbAnnotation& a : aAnnotations) {
        if (!IsBeatCode(a.Code)) continue;
        // For example, sample 360 at 360 Hz with aRate 256 gives t = 256.
        const double t = static_cast<double>(a.Sample) * aRate / aSamplingFrequency;
        // Written as a negated test so that NaN is dropped too, along with negative times and
        // times too large for int32.
        if (!(t >= 0 && t < 2147483647.0)) continue;
        out.push_back({DelphiRound(t), a.Symbol});
    }
    return out;
}

std::string FormatImportedBeatsCsv(const std::vector<ImportedBeat>& aBeats) {
    std::string s;
    // Symbols are written as they are, without quoting.
    for (const ImportedBeat& b : aBeats) s += std::to_string(b.TimeCount) + "," + b.Symbol + "\n";
    return s;
}

} // namespace corvena
