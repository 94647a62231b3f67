/*
 * Files every WFDB record of a folder under one patient of the first clinic. It finds the clinic
 * and lists the .hea headers. It reuses or creates the patient and the import recorder, then opens
 * one investigation. Each record is converted to CVD bytes, given a record row, and stored under a
 * name derived from the new record id. A record that fails is reported on stderr and skipped, and
 * the count of stored records is returned.
 */
#include "devserver/WfdbImporter.h"

#include <algorithm>
#include <cstdio>

#include "ecg/CvdWriter.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"

namespace corvena::devserver {

namespace {
// The recorder the imported recordings are filed under; not a real device.
constexpr const char* kImportModel = "CV-WFDB";
// Together with kImportModel this fixed number identifies the import recorder, so later imports
// find and reuse it.
constexpr int64_t kImportRegNo = 900000001;
// The rate every record is converted to, and also the divisor that turns frame counts into seconds
// of duration.
constexpr int kImportRate = 256;
} // namespace

int ImportWfdbFolder(ClinicStore& aStore, RecordingStore& aRecordings, const std::filesystem::path& aFolder) {
    // Without any clinic the import throws before the folder is read.
    const std::string clinicGuid = aStore.FirstClinicGuid();
    if (clinicGuid.empty()) throw std::runtime_error("import needs a clinic: start once with --demo first");
    const int64_t clinic = aStore.ClinicIdOf(clinicGuid);

    std::vector<std::filesystem::path> records;
    // Each header names one record; the record path is the header path without its extension, and
    // that is what is passed to ReadWfdbRecord.
    for (const auto& entry : std::filesystem::directory_iterator(aFolder))
        if (entry.is_regular_file() && entry.path().extension() == ".hea")
            records.push_back(entry.path().parent_path() / entry.path().stem());
    // Sorted so records are added, and ids given, in name order rather than directory order.
    std::sort(records.begin(), records.end());
    // An empty folder returns 0 before any patient, recorder or investigation is created.
    if (records.empty()) return 0;

    // Looked up by name first, so repeated imports collect under one patient instead of creating
    // new ones.
    std::string patient = aStore.FindPatientByName(clinic, "Records", "PhysioNet").value_or("");
    if (patient.empty()) {
        PatientFields f;
        f.LastName = "Records";
        f.FirstName = "PhysioNet";
        f.Comment = "Imported from " + aFolder.filename().string();
        patient = aStore.AddPatient(clinic, f);
    }
    std::string recorder = aStore.FindRecorderGuid(clinic, kImportModel, kImportRegNo).value_or("");
    if (recorder.empty()) recorder = aStore.AddRecorder(clinic, kImportModel, kImportRegNo, true);
    const TDateTime now = aStore.Now();
    // Closed at once: the recorder stays free and the records stay listed.
    const int64_t inv =
        aStore.AddInvestigation(clinic, patient, recorder, aStore.FirstStaffGuid(clinic), now - 1.0 / 24, now);

    int added = 0;
    for (const auto& path : records) {
        // A failure in one record, whether in reading, conversion, encoding or storage, skips only
        // that record, and the loop goes on with the next.
        try {
            WfdbRecord rec = ReadWfdbRecord(path);
            WfdbImportOptions o;
            o.Rate = kImportRate;
            o.CableEntry = true;
            WfdbImportResult imported = ImportWfdbRecord(rec, o);
            std::vector<uint8_t> bytes = EncodeCvd(imported.Header, imported.Frames);
            NewRecord r;
            r.InvId = inv;
            r.Entry = kEntryCable;
            // Whole seconds, truncated: 650000 frames at 256 per second give 2539.
            r.Duration = static_cast<int>(imported.FrameCount() / kImportRate);
            r.RecSize = static_cast<int64_t>(bytes.size());
            r.RecDate = EncodeDateTime(imported.Header.Start);
            // The record row is added first because its new id names the stored file.
            int64_t id = aStore.AddRecord(clinic, r);
            aRecordings.Put(DefaultRecordingFileName(id), bytes);
            ++added;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "corvena-server: %s skipped: %s\n", path.string().c_str(), e.what());
        }
    }
    return added;
}

} // namespace corvena::devserver
