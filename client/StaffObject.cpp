/*
 * Reads and writes a staff member's attributes as XML. The Field enum and kNames list the same ten
 * attributes in the same order, so one position picks both the member and the attribute name.
 * Loading changes only the members whose attributes appear in the element. Saving writes all ten
 * attributes in list order, and sex is converted to and from its integer value.
 */
#include "client/ClientXml.h"
#include "client/cvcClient.h"

namespace corvena {

using namespace clientxml;

namespace {
enum Field { fID, fFirstName, fLastName, fMiddleName, fCreateDate, fEmail, fTelephone, fStatus, fSex, fBirthDate };
constexpr std::string_view kNames[] = {"ID",    "FirstName", "LastName", "MiddleName", "CreateDate",
                                       "Email", "Telephone", "Status",   "Sex",        "BirthDate"};
} // namespace

void TStaffObject::LoadFromXML(const TxmlTEG& aTEG) {
    VisitAttributes(aTEG, TcvObjectKind::Staff, kNames, [this](int f, const TXmlParam& p) {
        switch (f) {
        case fFirstName: FFirstname = Text(p); break;
        case fLastName: FLastname = Text(p); break;
        case fMiddleName: FMiddlename = Text(p); break;
        case fCreateDate: FCreateDate = Date(p); break;
        case fEmail: FEmail = Text(p); break;
        case fTelephone: FTelephone = Text(p); break;
        case fStatus: FStatus = Int(p); break;
        // The integer is cast straight to TSex; 0 is Male and 1 is Female.
        case fSex: FSex = static_cast<TSex>(Int(p)); break;
        case fBirthDate: FBirthDate = Date(p); break;
        default: break; // the ID is the list's business
        }
    });
}

void TStaffObject::SaveToXML(TxmlTEG& aTEG) {
    // The appender takes the names' table indexes in the element's document, or null when the
    // element is outside any document.
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Staff, kNames), kNames);
    PutHexId(add(fID), FID);
    PutText(add(fFirstName), FFirstname);
    PutText(add(fLastName), FLastname);
    PutText(add(fMiddleName), FMiddlename);
    PutDate(add(fCreateDate), FCreateDate);
    PutText(add(fEmail), FEmail);
    PutText(add(fTelephone), FTelephone);
    PutByte(add(fStatus), FStatus);
    // Written as the underlying integer, which Int reads back into FSex on loading.
    PutByte(add(fSex), static_cast<int32_t>(FSex));
    PutDate(add(fBirthDate), FBirthDate);
}

} // namespace corvena
