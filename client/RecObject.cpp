/*
 * Reads and writes a recording's attributes, resolves its investigation's registration and patient
 * through the owner's lists, and fills a list-view row. LoadFromXML changes only the attributes
 * present, then calls LinkRec; the destructor calls ForgetRec. InvID and RecNo are read as numbers
 * but kept as text. SaveToXML parses them back with NumberOfText, so text that does not parse
 * makes it throw.
 */
#include "client/ClientLinks.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"

namespace corvena {

using namespace clientxml;

namespace {
enum Field {
    fID, fInvID, fRecNo, fDiagnosis, fStatus, fNew, fRecSize, fReception, fRecDate, fRegistration, fDuration,
    fEntry, fRR, fQR, fPQ, fQT, fLST, fDST
};
constexpr std::string_view kNames[] = {"ID",       "InvID",     "RecNo",        "Diagnosis", "Status", "New",
                                       "RecSize",  "Reception", "RecDate",      "Registration",   "Duration", "Entry",
                                       "RR",       "QR",        "PQ",           "QT",        "LST",      "DST"};
} // namespace

TRecObject::~TRecObject() { TClientLinks::ForgetRec(*this); }

void TRecObject::LoadFromXML(const TxmlTEG& aTEG) {
    VisitAttributes(aTEG, TcvObjectKind::Rec, kNames, [this](int f, const TXmlParam& p) {
        switch (f) {
        // Unlike the other objects, a record reads its own ID. The list's LoadFromXML reindexes
        // when this changes the ID.
        case fID: FID = Hex(p); break;
        // Kept as decimal text, the form Reg and pGUID look up in the investigations list. For
        // example, 1234 becomes "1234".
        case fInvID: fParams.rInvID = std::to_string(Cardinal(p)); break;
        // Eight upper-case hex digits, so 255 becomes "000000FF".
        case fRecNo: fParams.rRecNo = RecNoText(Cardinal(p)); break;
        case fDiagnosis: fParams.rDiagnosis = Text(p); break;
        case fStatus: FStatus = Int(p); break;
        case fNew: fParams.rNew = Int(p); break;
        case fRecSize: fParams.rRecSize = Int(p); break;
        case fReception: fParams.rReception = Date(p); break;
        case fRecDate: fParams.rRecDate = Date(p); break;
        case fRegistration: fParams.rRegistration = Date(p); break;
        case fDuration: fParams.rDuration = Int(p); break;
        case fEntry: fParams.rEntry = Int(p); break;
        // The cast keeps only the low 16 bits of the value read.
        case fRR: fParams.rRR = static_cast<uint16_t>(Int(p)); break;
        case fQR: fParams.rQR = static_cast<uint16_t>(Int(p)); break;
        case fPQ: fParams.rPQ = static_cast<uint16_t>(Int(p)); break;
        case fQT: fParams.rQT = static_cast<uint16_t>(Int(p)); break;
        // Kept as 16-bit patterns: -32768 (unknown) reads back as itself.
        case fLST: fParams.rLST = static_cast<int16_t>(static_cast<uint16_t>(Int(p))); break;
        case fDST: fParams.rDST = static_cast<int16_t>(static_cast<uint16_t>(Int(p))); break;
        default: break;
        }
    });
    // Comes after all attributes because linking uses the InvID and Status just read.
    TClientLinks::LinkRec(*this);
}

void TRecObject::SaveToXML(TxmlTEG& aTEG) {
    // Checked first, so that a bad number leaves the element without a half record.
    uint32_t invID = NumberOfText(fParams.rInvID, false);
    uint32_t recNo = NumberOfText(fParams.rRecNo, true);
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Rec, kNames), kNames);
    PutText(add(fID), FID);
    PutCardinal(add(fInvID), invID);
    PutCardinal(add(fRecNo), recNo);
    PutText(add(fDiagnosis), fParams.rDiagnosis);
    PutByte(add(fStatus), FStatus);
    PutByte(add(fNew), fParams.rNew);
    PutCardinal(add(fRecSize), static_cast<uint32_t>(fParams.rRecSize));
    PutDate(add(fReception), fParams.rReception);
    PutDate(add(fRecDate), fParams.rRecDate);
    PutDate(add(fRegistration), fParams.rRegistration);
    // A word holds any recording up to 18 hours; a byte (44 s of a five-minute
    // recording) did not. Reading goes by the stored type, so both load.
    if (fParams.rDuration >= 0 && fParams.rDuration <= 0xFFFF)
        PutWord(add(fDuration), fParams.rDuration);
    else
        PutCardinal(add(fDuration), static_cast<uint32_t>(fParams.rDuration));
    PutByte(add(fEntry), fParams.rEntry);
    PutWord(add(fRR), fParams.rRR);
    PutWord(add(fQR), fParams.rQR);
    PutWord(add(fPQ), fParams.rPQ);
    PutWord(add(fQT), fParams.rQT);
    // Written as the 16-bit pattern that LoadFromXML casts back, so -32768 is stored as 32768.
    PutWord(add(fLST), static_cast<uint16_t>(fParams.rLST));
    PutWord(add(fDST), static_cast<uint16_t>(fParams.rDST));
}

// Two lookups by ID: record to investigation by InvID, then investigation to registration by
// rGUID. Returns null when there is no owner or either lookup fails.
TRegObject* TRecObject::Reg() const {
    if (!FOwner) return nullptr;
    TInvObject* inv = FOwner->Invs().Find(fParams.rInvID);
    return inv ? FOwner->Regs().Find(inv->rGUID()) : nullptr;
}

// Returns an empty string when there is no owner or no investigation; UpdateItem treats that as no
// patient.
std::string TRecObject::pGUID() const {
    if (!FOwner) return {};
    TInvObject* inv = FOwner->Invs().Find(fParams.rInvID);
    return inv ? inv->pGUID() : std::string();
}

void TRecObject::UpdateItem(TListRow& aItem) const {
    aItem.SubItems.clear();
    aItem.Data = this;
    // Finger-electrode recordings get image 0 and an empty caption. All others get image 1 and a
    // one-space caption.
    if (fParams.rEntry == kEntryFingerElectrode) {
        aItem.ImageIndex = 0;
        aItem.Caption.clear();
    } else {
        aItem.ImageIndex = 1;
        aItem.Caption = " ";
    }
    TPatientObject* pat = nullptr;
    if (FOwner) {
        std::string pg = pGUID();
        if (!pg.empty()) pat = FOwner->Patients().Find(pg);
    }
    // Without a patient, the cell shows the language text for "not assigned", or stays empty when
    // there is no owner to supply it.
    if (pat)
        aItem.SubItems.push_back(pat->Lastname() + " " + pat->Firstname() + " " + pat->Middlename());
    else
        aItem.SubItems.push_back(FOwner ? FOwner->ConstText(kConstPatientNotAssigned) : std::string());
    // A date of 0 means unknown and shows as an empty cell.
    auto date = [](TDateTime d) { return d == 0 ? std::string() : FormatDateTimeDMY(d); };
    aItem.SubItems.push_back(date(fParams.rRegistration));
    aItem.SubItems.push_back(date(fParams.rReception));
    aItem.SubItems.push_back(std::to_string(fParams.rDuration));
    // Shown in whole units of 1024 bytes by integer division, so 5000 shows as 4.
    aItem.SubItems.push_back(std::to_string(fParams.rRecSize / 1024));
    // Zero is excluded along with the unknown marker, which keeps the division below from dividing
    // by zero.
    bool rrKnown = fParams.rRR != 0 && fParams.rRR != kUnknownInterval;
    // 60000 divided by the stored interval, so 800 shows as "75".
    aItem.SubItems.push_back(rrKnown ? std::to_string(60000 / fParams.rRR) : std::string());
    auto interval = [](uint16_t v) { return v == kUnknownInterval ? std::string() : std::to_string(v); };
    auto level = [](int16_t v) { return v == kUnknownSTLevel ? std::string() : std::to_string(v); };
    aItem.SubItems.push_back(interval(fParams.rQR));
    aItem.SubItems.push_back(interval(fParams.rPQ));
    aItem.SubItems.push_back(interval(fParams.rQT));
    aItem.SubItems.push_back(level(fParams.rLST));
    aItem.SubItems.push_back(level(fParams.rDST));
    // The columns come in a fixed order that the view must match: patient, registration,
    // reception, duration, size, the derived value, QR, PQ, QT, LST, DST and diagnosis.
    aItem.SubItems.push_back(fParams.rDiagnosis);
}

} // namespace corvena
