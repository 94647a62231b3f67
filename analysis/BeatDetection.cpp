/*
 * Creates the detector used for a recording and flattens the recording's beat table into beats
 * with absolute time counts plus the lead channel's measurements. Blocks store a start time count
 * and each beat's RR, so times are rebuilt as running sums.
 */
#include "analysis/BeatDetection.h"

#include "analysis/WaveMeasure.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"

namespace corvena {

std::unique_ptr<ThxBeatDetectorObject> CreateBeatDetector(TcvECGObject& aECG)
{
    return std::make_unique<ThxPeakMeasureBeatDetectorObject>(aECG);
}

std::vector<DetectedBeat> ListDetectedBeats(const TcvECGObject& aECG)
{
    std::vector<DetectedBeat> out;
    const ThxBeatBlockTable& table = aECG.Beats();
    for (int bi = 0; bi < table.Count(); ++bi) {
        const ThxBeatBlockObject* block = table.Items(bi);
        int32_t t = block->StartTimeCount();
        for (int i = 0; i < block->BeatCount(); ++i) {
            const ThxBeatPropRec& beat = block->Beat(i);
            // Each beat holds its interval from the previous one: a block starting at 1000 with
            // RRs 300 and 250 gives 1300, then 1550.
            t += beat.rRR;
            DetectedBeat d;
            d.TimeCount = t;
            d.Code = beat.rBaseCode;
            d.LeadChannel = beat.rLeadChannel;
            d.ChannelMap = beat.rDetectChannelMap;
            // Channels are numbered from 1; any other lead leaves the measurements at zero.
            if (beat.rLeadChannel >= 1 && beat.rLeadChannel <= block->ChannelCount()) {
                const ThxBeatChannelPropRec* r = block->GetBeatChannelPropRecPointer(beat.rLeadChannel, i);
                if (r) {
                    d.q1R = r->r_q1R;
                    d.qR = r->r_qR;
                    d.Rj = r->r_Rj;
                    d.RT = r->r_RT;
                    d.RT2 = r->r_RT2;
                    d.PQ = r->r_PQ;
                    d.P1 = r->r_P1;
                    d.P2 = r->r_P2;
                }
            }
            out.push_back(d);
        }
    }
    return out;
}

} // namespace corvena
