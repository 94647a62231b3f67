/*
 * Fills an empty ClinicStore with a fixed demo clinic: one clinic row, two staff members, three
 * recorders, the patients of kPatients and the investigations of kInvestigations, each with
 * records. Their recordings are not written here; each record carries a SynthSpec, and its size is
 * only computed with RecordingStore::SynthesizedSize. All dates are TDateTime day counts taken
 * back from aNow, so the data always sit in the weeks before the server starts. A fixed random
 * seed makes durations, heart rates and times the same on every run with the same aNow.
 */
#include "devserver/DemoClinic.h"

#include <cmath>
#include <future>
#include <random>

#include "devserver/RecordingStore.h"
#include "devserver/Secrets.h"

namespace corvena::devserver {

namespace {

// One patient as typed into the table; Sex is 0 or 1, matching StaffRow.Sex below, and the date
// fields feed EncodeDate.
struct DemoPatient {
    const char* Last;
    const char* First;
    const char* Middle;
    int Sex;
    int Year, Month, Day;
    int Weight, Height;
    const char* Telephone;
    const char* Comment;
};

// Names as a clinic in Moscow would have them, with two foreign visitors.
const DemoPatient kPatients[] = {
    {"Иванов", "Пётр", "Алексеевич", 0, 1958, 4, 12, 84, 176, "+7 916 204-18-33", "Гипертония II ст."},
    {"Смирнова", "Анна", "Викторовна", 1, 1971, 9, 3, 63, 165, "+7 903 771-02-45", "Жалобы на перебои в работе сердца"},
    {"Кузнецов", "Дмитрий", "Игоревич", 0, 1985, 1, 27, 91, 183, "+7 925 118-66-09", ""},
    {"Попова", "Елена", "Николаевна", 1, 1949, 11, 30, 70, 158, "+7 495 312-40-17", "После стентирования"},
    {"Соколов", "Андрей", "Павлович", 0, 1963, 6, 8, 77, 171, "+7 916 550-73-21", "Пароксизмы сердцебиения"},
    {"Garcia", "Maria", "", 1, 1990, 2, 14, 58, 162, "+34 612 345 678", "Palpitations after exercise"},
    {"O'Connor", "James", "", 0, 1977, 7, 21, 88, 180, "+44 7700 900123", "Pre-operative check & follow-up"},
    {"Lebedeva", "Natalia", "Sergeevna", 1, 2001, 5, 5, 55, 170, "", ""},
};

// One kind of recording the demo shows; the mix follows the list.
struct DemoKind {
    // Beats per minute before a random offset of up to four either way is added.
    double HeartRate;
    // Passed through as SynthSpec.PvcEvery; 0 in every kind but kVpb.
    int PvcEvery;
    double NoiseMv;
};
constexpr DemoKind kNormal{68, 0, 0.01};
constexpr DemoKind kVpb{74, 7, 0.01};
constexpr DemoKind kTachy{138, 0, 0.01};
constexpr DemoKind kNoisy{80, 0, 0.25};

// Patient and Recorder are indexes; day counts go back from the start of today.
struct DemoInvestigation {
    int Patient;      // index into kPatients
    int Recorder;     // 0 finger recorder, 1 cable recorder
    int OpenDaysAgo;
    int CloseDaysAgo; // -1: still open
    int Records;
};

// Twenty-one days of work: each recorder is worn by one patient at a time.
const DemoInvestigation kInvestigations[] = {
    {3, 0, 40, 33, 5}, {1, 1, 38, 30, 4}, {4, 0, 30, 22, 5}, {2, 1, 27, 20, 4},
    {6, 0, 19, 12, 5}, {7, 1, 16, 9, 3},  {0, 0, 8, -1, 8},  {5, 1, 6, -1, 6},
};

// Declared ahead so SeedDemoClinic can hand it to Bulk before its body appears.
void SeedData(ClinicStore& aStore, TDateTime aNow, DemoSummary& summary);

} // namespace

// The account is created after Bulk returns, with the clinic id SeedData stored in the summary;
// hash.get() waits for the background hash if it is still running.
DemoSummary SeedDemoClinic(ClinicStore& aStore, TDateTime aNow) {
    // The password hash is slow by design: it is made while the data are written.
    std::future<std::string> hash = std::async(std::launch::async, [] { return HashPassword(kDemoPassword); });
    DemoSummary summary;
    aStore.Bulk([&] { SeedData(aStore, aNow, summary); });
    aStore.CreateAccountHashed(kDemoLogin, hash.get(), summary.ClinicId);
    return summary;
}

namespace {
// Records are numbered across all investigations in table order, so the kind chosen for a record
// depends on its place in the whole table, not within its investigation.
void SeedData(ClinicStore& aStore, TDateTime aNow, DemoSummary& summary) {
    ClinicRow c;
    c.Title = "Кардиологический центр «Корвена-Демо»";
    c.Descr = "Демонстрационная клиника: данные и записи ЭКГ синтезированы";
    c.Appt = "Отделение функциональной диагностики";
    c.Region = "Москва";
    c.Country = "Россия";
    c.City = "Москва";
    c.Street = "ул. Большая Пироговская";
    c.District = "Хамовники";
    c.House = "6, стр. 1";
    c.LangID = "1049";
    c.Zip = "119435";
    c.Telephone = "+7 495 000-12-34";
    c.Email = "demo@corvena.example";
    c.Site = "https://corvena.example/demo";
    summary.ClinicId = aStore.CreateClinic(c);
    const int64_t clinic = summary.ClinicId;

    // Midnight of today; whole-day offsets from it give stable calendar dates.
    const TDateTime day0 = std::floor(aNow);
    StaffRow s1;
    s1.LastName = "Волкова";
    s1.FirstName = "Ирина";
    s1.MiddleName = "Сергеевна";
    s1.Sex = 1;
    s1.BirthDate = EncodeDate(1975, 3, 18);
    s1.Email = "i.volkova@corvena.example";
    s1.Telephone = "+7 495 000-12-35";
    s1.CreateDate = day0 - 400;
    StaffRow s2;
    s2.LastName = "Miller";
    s2.FirstName = "Thomas";
    s2.Sex = 0;
    s2.BirthDate = EncodeDate(1982, 10, 2);
    s2.Email = "t.miller@corvena.example";
    s2.Telephone = "+7 495 000-12-36";
    s2.CreateDate = day0 - 200;
    // The first staff member's id is kept as the doctor of every investigation.
    std::string doctor = aStore.AddStaff(clinic, s1);
    aStore.AddStaff(clinic, s2);

    // Models name the recorder type: one finger-electrode and one nine-channel cable recorder.
    const std::string finger = aStore.AddRecorder(clinic, "CV-01-02", 12345, true);
    const std::string cable = aStore.AddRecorder(clinic, "CV-09-12", 54321, true);
    // Created with false, unlike the two above, so the clinic shows one recorder still to be
    // confirmed.
    aStore.AddRecorder(clinic, "CV-01-02", 12399, false); // awaits the operator

    std::vector<std::string> patients;
    for (const DemoPatient& p : kPatients) {
        PatientFields f;
        f.LastName = p.Last;
        f.FirstName = p.First;
        f.MiddleName = p.Middle;
        f.Sex = p.Sex;
        f.BirthDate = EncodeDate(p.Year, p.Month, p.Day);
        f.Weight = p.Weight;
        f.Height = p.Height;
        f.Telephone = p.Telephone;
        f.Comment = p.Comment;
        f.Email = "";
        // 0.01 day is 14.4 minutes: the first patient is created at 10:00 sixty days ago, the
        // second at 10:14:24, and so on, keeping list order.
        f.CreateDate = day0 - 60 + 10.0 / 24 + 0.01 * static_cast<double>(patients.size());
        patients.push_back(aStore.AddPatient(clinic, f));
    }

    // Fixed seed: the same demo on every machine.
    std::mt19937 rng(20240301);
    // A new distribution per call; every call draws from the one shared rng, so changing the order
    // or number of draws changes all later values.
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int recordIndex = 0;
    for (const DemoInvestigation& inv : kInvestigations) {
        const bool cableRec = inv.Recorder == 1;
        // Investigations open at 09:00 and close at 17:00 (17/24 of a day); a close of 0 marks one
        // still open.
        TDateTime open = day0 - inv.OpenDaysAgo + 9.0 / 24;
        TDateTime close = inv.CloseDaysAgo < 0 ? 0 : day0 - inv.CloseDaysAgo + 17.0 / 24;
        int64_t invId = aStore.AddInvestigation(clinic, patients[inv.Patient], cableRec ? cable : finger, doctor,
                                                open, close);
        // For an open investigation, records spread up to one hour before aNow.
        TDateTime end = close ? close : aNow - 1.0 / 24;
        for (int k = 0; k < inv.Records; ++k, ++recordIndex) {
            // Mostly normal rhythm; every fifth with VPBs, two tachycardias, two noisy ones.
            DemoKind kind = kNormal;
            // Later tests override earlier ones: index 17 would get VPBs but becomes noisy; 9 and
            // 30 are not multiples landing on 2, so only the tachycardia applies.
            if (recordIndex % 5 == 2) kind = kVpb;
            if (recordIndex == 9 || recordIndex == 30) kind = kTachy;
            if (recordIndex == 17 || recordIndex == 36) kind = kNoisy;
            SynthSpec spec;
            spec.Channels = cableRec ? 9 : 1;
            spec.Rate = cableRec ? 512 : 256;
            // Cable recordings last 10 to 120 s, finger ones 30 to 300 s, rounded to whole seconds
            // so Duration below equals the synthesised length.
            spec.Seconds = cableRec ? std::round(uniform(10, 120)) : std::round(uniform(30, 300));
            spec.HeartRate = kind.HeartRate + uniform(-4, 4);
            spec.PvcEvery = kind.PvcEvery;
            spec.NoiseMv = kind.NoiseMv;
            // Each waveform has its own seed, independent of the rng draws.
            spec.Seed = 1000 + static_cast<uint64_t>(recordIndex);
            spec.RegNum = cableRec ? 54321 % 65536 : 12345;
            // Spread over the investigation, whole minutes as the recorder keeps them.
            TDateTime at = open + (end - open) * (k + uniform(0.1, 0.9)) / inv.Records;
            // 1440 minutes per day: the time is cut down to the whole minute.
            at = std::floor(at * 1440) / 1440;
            spec.Start = at;

            NewRecord r;
            r.InvId = invId;
            r.Duration = static_cast<int>(spec.Seconds);
            r.Entry = cableRec ? kEntryCable : kEntryFinger;
            r.RecSize = RecordingStore::SynthesizedSize(spec);
            r.RecDate = at;
            // Seconds are divided by 86400 to become days: the recording is received 20 s to 10
            // min after it ends, and registered 1 to 30 s after that.
            r.Reception = at + (spec.Seconds + uniform(20, 600)) / 86400.0;
            r.Registration = r.Reception + uniform(1, 30) / 86400.0;
            r.Source.Synth = spec;
            aStore.AddRecord(clinic, r);
        }
    }
    // The table holds 40 records in all (5+4+5+4+5+3+8+6).
    summary.Records = recordIndex;
}
} // namespace

} // namespace corvena::devserver
