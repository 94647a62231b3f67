/*
 * Reads and writes a patient's attributes and finds the registration used by the patient's open
 * investigation. LoadFromXML changes only the attributes present in the element and leaves the
 * others as they were. SaveToXML writes every field in kNames order. The destructor calls
 * ForgetPatient so investigations and records drop their pointers to this patient.
 */
#include "client/ClientLinks.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"

namespace corvena {

using namespace clientxml;

namespace {
enum Field {
    fID, fFirstName, fLastName, fMiddleName, fWeight, fHeight, fEmail, fTelephone, fComment, fStatus, fSex,
    fBirthDate, fCreateDate
};
constexpr std::string_view kNames[] = {"ID",    "FirstName", "LastName", "MiddleName", "Weight",
                                       "Height", "Email",    "Telephone", "Comment",   "Status",
                                       "Sex",   "BirthDate", "CreateDate"};
} // namespace

TPatientObject::~TPatientObject() { TClientLinks::ForgetPatient(*this); }

void TPatientObject::LoadFromXML(const TxmlTEG& aTEG) {
    // The ID falls to the default case and is never changed by reading.
    VisitAttributes(aTEG, TcvObjectKind::Patient, kNames, [this](int f, const TXmlParam& p) {
        switch (f) {
        case fFirstName: FFirstname = Text(p); break;
        case fLastName: FLastname = Text(p); break;
        case fMiddleName: FMiddlename = Text(p); break;
        case fWeight: FWeight = Int(p); break;
        case fHeight: FHeight = Int(p); break;
        case fEmail: FEmail = Text(p); break;
        case fTelephone: FTelephone = Text(p); break;
        case fComment: FComment = Text(p); break;
        case fStatus: FStatus = Int(p); break;
        // Cast without a range check, so an unlisted number is kept and written back by SaveToXML.
        case fSex: FSex = static_cast<TSex>(Int(p)); break;
        case fBirthDate: FBirthDate = Date(p); break;
        case fCreateDate: FCreateDate = Date(p); break;
        default: break;
        }
    });
}

void TPatientObject::SaveToXML(TxmlTEG& aTEG) {
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Patient, kNames), kNames);
    // Goes through PutHexId, unlike the clinic's plain-text ID, so a GUID-shaped ID is stored as
    // hex bytes.
    PutHexId(add(fID), FID);
    PutText(add(fFirstName), FFirstname);
    PutText(add(fLastName), FLastname);
    PutText(add(fMiddleName), FMiddlename);
    PutWord(add(fWeight), FWeight);
    PutWord(add(fHeight), FHeight);
    PutText(add(fEmail), FEmail);
    PutText(add(fTelephone), FTelephone);
    PutText(add(fComment), FComment);
    PutByte(add(fStatus), FStatus);
    PutByte(add(fSex), static_cast<int32_t>(FSex));
    PutDate(add(fBirthDate), FBirthDate);
    PutDate(add(fCreateDate), FCreateDate);
}

// Scans all of the owner's investigations in list order, not FInvList, and uses the first open one
// belonging to this patient. Returns -1 when there is no owner or no such investigation, or when
// its rGUID is not in Regs.
int TPatientObject::RegIndex() const {
    if (!FOwner) return -1;
    for (const auto& inv : FOwner->Invs())
        if (inv && inv->State() == kInvStateOpen && inv->pGUID() == FID) return FOwner->Regs().IndexOf(inv->rGUID());
    return -1;
}

} // namespace corvena
