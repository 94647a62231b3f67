/*
 * Reads and writes an investigation's attributes and derives totals from its record list.
 * LoadFromXML changes only the attributes present, then calls LinkInv so the patient's
 * investigation list follows the new State. The destructor calls ForgetInv to drop those links
 * again. The record totals walk FRecList, which LinkRec fills as records are read.
 */
#include "client/ClientLinks.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"

namespace corvena {

using namespace clientxml;

namespace {
enum Field { kID, kpGUID, kdGUID, krGUID, kState, kStatus, kInvOpenDate, kInvCloseDate };
constexpr std::string_view kNames[] = {"ID",    "pGUID",  "dGUID",       "rGUID",
                                       "State", "Status", "InvOpenDate", "InvCloseDate"};
} // namespace

TInvObject::~TInvObject() { TClientLinks::ForgetInv(*this); }

void TInvObject::LoadFromXML(const TxmlTEG& aTEG) {
    VisitAttributes(aTEG, TcvObjectKind::Inv, kNames, [this](int f, const TXmlParam& p) {
        switch (f) {
        // GUIDs are read through Hex, which gives the same text whether the value was stored as
        // hex bytes or as text.
        case kpGUID: fpGUID = Hex(p); break;
        case kdGUID: fParams.rdGUID = Hex(p); break;
        case krGUID: fParams.rrGUID = Hex(p); break;
        case kState: FState = Int(p); break;
        case kInvOpenDate: fParams.rInvOpenDate = Date(p); break;
        case kInvCloseDate: fParams.rInvCloseDate = Date(p); break;
        default: break; // "Status" is written but investigations ignore it on reading
        }
    });
    // Must come after reading, since linking goes by the pGUID and State just read.
    TClientLinks::LinkInv(*this);
}

void TInvObject::SaveToXML(TxmlTEG& aTEG) {
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Inv, kNames), kNames);
    PutText(add(kID), FID);
    PutHexId(add(kpGUID), fpGUID);
    PutHexId(add(kdGUID), fParams.rdGUID);
    PutHexId(add(krGUID), fParams.rrGUID);
    PutByte(add(kState), FState);
    PutByte(add(kStatus), FStatus);
    PutDate(add(kInvOpenDate), fParams.rInvOpenDate);
    PutDate(add(kInvCloseDate), fParams.rInvCloseDate);
}

int TInvObject::NewRecCount() const {
    int n = 0;
    for (TRecObject* r : FRecList)
        if (r->New() == 1 && r->Status() != kStatusDeleted) ++n;
    return n;
}

int64_t TInvObject::RecSize() const {
    int64_t n = 0;
    // Sums every linked record, including ones marked deleted.
    for (TRecObject* r : FRecList) n += r->RecSize();
    return n;
}

} // namespace corvena
