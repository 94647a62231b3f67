/*
 * Reads and writes a recorder's attributes as XML, and finds the patient wearing it. Reading and
 * writing share one table of attribute names whose positions match the Field enum, so a position
 * reported by VisitAttributes, or passed to the appender, picks both the member and the name.
 */
#include "client/ClientXml.h"
#include "client/cvcClient.h"

namespace corvena {

using namespace clientxml;

namespace {
// Keep the order identical to kNames: each enum value is used as a position in that list.
enum Field { fID, fModel, fRegNo, fStatus, fState, fCreateDate };
constexpr std::string_view kNames[] = {"ID", "Model", "RegNo", "Status", "State", "CreateDate"};
} // namespace

void TRegObject::LoadFromXML(const TxmlTEG& aTEG) {
    VisitAttributes(aTEG, TcvObjectKind::Reg, kNames, [this](int f, const TXmlParam& p) {
        switch (f) {
        case fModel: FModel = Text(p); break;
        case fRegNo: FRegNo = RegNoText(Cardinal(p)); break;
        case fStatus: FStatus = Int(p); break;
        case fState: FState = Int(p); break;
        case fCreateDate: FCreateDate = Date(p); break;
        // The ID lands here and is ignored, so FID keeps the value given at construction.
        default: break;
        }
    });
}

void TRegObject::SaveToXML(TxmlTEG& aTEG) {
    // Checked first, so that a bad number leaves the element without a half record.
    uint32_t regNo = NumberOfText(FRegNo, false);
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Reg, kNames), kNames);
    PutHexId(add(fID), FID);
    PutText(add(fModel), FModel);
    PutCardinal(add(fRegNo), regNo);
    PutByte(add(fStatus), FStatus);
    PutByte(add(fState), FState);
    PutDate(add(fCreateDate), FCreateDate);
}

int TRegObject::PatientIndex() const {
    if (!FOwner) return -1;
    // pos is the value a wearer's RegIndex returns for this recorder.
    int pos = FOwner->Regs().IndexOf(this);
    if (pos < 0) return -1; // a recorder outside the list is nobody's
    const auto& pats = FOwner->Patients();
    for (int i = 0; i < pats.Count(); ++i)
        if (pats[i]->RegIndex() == pos) return i;
    return -1;
}

} // namespace corvena
