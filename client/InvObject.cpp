#include "client/ClientLinks.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"

namespace corvena {

using namespace clientxml;

namespace {
enum Field { fID, fpGUID, fdGUID, frGUID, fState, fStatus, fInvOpenDate, fInvCloseDate };
constexpr std::string_view kNames[] = {"ID",    "pGUID",  "dGUID",       "rGUID",
                                       "State", "Status", "InvOpenDate", "InvCloseDate"};
} // namespace

TInvObject::~TInvObject() { TClientLinks::ForgetInv(*this); }

void TInvObject::LoadFromXML(const TxmlTEG& aTEG) {
    VisitAttributes(aTEG, TcvObjectKind::Inv, kNames, [this](int f, const TXmlParam& p) {
        switch (f) {
        case fpGUID: fpGUID = Hex(p); break;
        case fdGUID: fParams.rdGUID = Hex(p); break;
        case frGUID: fParams.rrGUID = Hex(p); break;
        case fState: FState = Int(p); break;
        case fInvOpenDate: fParams.rInvOpenDate = Date(p); break;
        case fInvCloseDate: fParams.rInvCloseDate = Date(p); break;
        default: break; // "Status" is written but investigations ignore it on reading
        }
    });
    TClientLinks::LinkInv(*this);
}

void TInvObject::SaveToXML(TxmlTEG& aTEG) {
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Inv, kNames), kNames);
    PutText(add(fID), FID);
    PutHexId(add(fpGUID), fpGUID);
    PutHexId(add(fdGUID), fParams.rdGUID);
    PutHexId(add(frGUID), fParams.rrGUID);
    PutByte(add(fState), FState);
    PutByte(add(fStatus), FStatus);
    PutDate(add(fInvOpenDate), fParams.rInvOpenDate);
    PutDate(add(fInvCloseDate), fParams.rInvCloseDate);
}

int TInvObject::NewRecCount() const {
    int n = 0;
    for (TRecObject* r : FRecList)
        if (r->New() == 1 && r->Status() != kStatusDeleted) ++n;
    return n;
}

int64_t TInvObject::RecSize() const {
    int64_t n = 0;
    for (TRecObject* r : FRecList) n += r->RecSize();
    return n;
}

} // namespace corvena
