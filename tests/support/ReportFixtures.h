/*
 * Fixtures for the report tests. AnalysedSynthEcg synthesises a recording, encodes it to ".cvd"
 * bytes, loads those bytes into an ECG object and runs beat detection on it. ReportClinic fills a
 * client object with one linked set of physician, patient, recorder, investigation and record.
 */
#pragma once
// Recordings and a record with its clinic for the report tests.
#include <memory>
#include <string>

#include "analysis/BeatDetection.h"
#include "client/cvcClient.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"

namespace corvena::test {

// A synthetic recording, loaded and analysed as the download does.
inline std::unique_ptr<TcvECGObject> AnalysedSynthEcg(int aChannels, double aSeconds, int aRate = 256) {
    SynthOptions o;
    o.Channels = aChannels;
    o.Seconds = aSeconds;
    o.Rate = aRate;
    const SynthRecording rec = SynthesizeEcg(o);
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->SetFilter(true);
    // Loading the encoded bytes instead of handing over the frames sends the synthetic data
    // through the same loader as a real file.
    ecg->LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "synth.cvd");
    CreateBeatDetector(*ecg)->Execute(true);
    return ecg;
}

// A clinic with one patient, her physician, her recorder, an investigation
// and record "100" with a diagnosis; every name in Cyrillic.
struct ReportClinic {
    TClientObject Client{"C1"};
    // Points into Client.Recs(), which owns the record, so it is valid only while this
    // ReportClinic lives.
    TRecObject* Rec = nullptr;

    ReportClinic() {
        Client.SetTitle("Кардиологический центр «Тест»");
        Client.SetCity("Тверь");
        Client.SetCountry("Россия");
        // Each object is created with its ID and a pointer to Client; the investigation and record
        // below refer to these IDs.
        auto doc = std::make_unique<TStaffObject>("D1", &Client);
        doc->SetLastname("Волкова");
        doc->SetFirstname("Ирина");
        doc->SetMiddlename("Сергеевна");
        doc->SetTelephone("+7 000 111-22-33");
        Client.Staff().Add(std::move(doc));
        auto pat = std::make_unique<TPatientObject>("P1", &Client);
        pat->SetLastname("Смирнова");
        pat->SetFirstname("Анна");
        pat->SetMiddlename("Викторовна");
        pat->SetSex(TSex::Female);
        pat->SetHeight(165);
        pat->SetWeight(63);
        pat->SetBirthDate(EncodeDate(1971, 9, 3));
        pat->SetTelephone("+7 903 771-02-45");
        pat->SetComment("Жалобы на перебои в работе сердца");
        Client.Patients().Add(std::move(pat));
        auto reg = std::make_unique<TRegObject>("R1", &Client);
        reg->SetModel("CV-09-12");
        reg->SetRegNo("000054321");
        Client.Regs().Add(std::move(reg));
        auto inv = std::make_unique<TInvObject>("11", &Client);
        // The investigation links patient, physician and recorder by "P1", "D1" and "R1"; renaming
        // one of those IDs above without changing it here breaks the link.
        inv->SetpGUID("P1");
        inv->SetdGUID("D1");
        inv->SetrGUID("R1");
        inv->SetState(kInvStateOpen);
        Client.Invs().Add(std::move(inv));
        auto rec = std::make_unique<TRecObject>("100", &Client);
        // Ties record "100" to investigation "11".
        rec->SetInvID("11");
        rec->SetRecNo("00000064");
        rec->SetDiagnosis("Синусовый ритм. Нормальное положение ЭОС.");
        Rec = Client.Recs().Add(std::move(rec));
    }
};

} // namespace corvena::test
