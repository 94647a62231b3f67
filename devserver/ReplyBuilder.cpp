/*
 * Turns clinic rows and sign-in outcomes into ReplyNode trees for RenderReply to write out. Each
 * list element carries its LastUpdate stamp and one child per changed row, in the list's order.
 * Deleted staff, recorders, patients and records shrink to ID and Status, while investigations
 * always carry every attribute. ClientElement nests all five lists under the clinic's own
 * attributes, and the sign-in builders put their TestAuth child under Account.
 */
#include "devserver/ReplyBuilder.h"

namespace corvena::devserver {

// A zero value gives empty text; any other goes through the DMY formatter, with time of day for
// FormatStamp and the date alone for FormatDay.
std::string FormatStamp(TDateTime aValue) { return aValue == 0 ? std::string{} : FormatDateTimeDMY(aValue); }
std::string FormatDay(TDateTime aValue) { return aValue == 0 ? std::string{} : FormatDateDMY(aValue); }

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// Deleted objects travel as their ID and Status only: the client drops them
// and needs nothing more.
template <typename Row> ReplyNode Deleted(const char* aName, const Row& aRow) {
    ReplyNode n(aName);
    // Status is written as kStatusDeleted rather than read from the row, and each Attr returns the
    // node itself so the calls chain.
    n.Attr("ID", aRow.Guid).Attr("Status", Num(kStatusDeleted));
    return n;
}

// Calls aItem once per row, so children follow the order of aList.Items; an empty list still
// yields the element with just its LastUpdate attribute.
template <typename Row, typename Fn>
ReplyNode ListElement(const char* aName, const ChangedList<Row>& aList, Fn aItem) {
    ReplyNode list(aName);
    list.Attr("LastUpdate", FormatStamp(aList.LastUpdate));
    for (const Row& r : aList.Items) list.Add(aItem(r));
    return list;
}

} // namespace

ReplyNode AuthEnvelope(const std::string& aInfo) {
    ReplyNode n("Auth");
    n.Attr("info", aInfo);
    return n;
}

ReplyNode VersionElement(const UpdateOffer& o) {
    ReplyNode n("CVClient");
    n.Attr("AvailableVersion", o.AvailableVersion)
        .Attr("MustUpdateToVersion", o.MustUpdateToVersion)
        .Attr("UpdatePath", o.UpdatePath);
    return n;
}

ReplyNode SignInReply(const std::string& aPID, const std::string& aClinicGuid, const UpdateOffer& aOffer) {
    ReplyNode account("Account");
    account.Attr("info", "");
    // Add returns the new child, not Account, so the chained Attr calls land on TestAuth; on this
    // path both info texts are empty and PID carries the new session.
    account.Add(ReplyNode("TestAuth")).Attr("info", "").Attr("PID", aPID).Attr("cGUID", aClinicGuid);
    account.Add(VersionElement(aOffer));
    return account;
}

ReplyNode SignInRefused(const std::string& aAccountInfo, const std::string& aTestAuthInfo) {
    ReplyNode account("Account");
    account.Attr("info", aAccountInfo);
    // TestAuth is left out when its text is empty, so a refusal can carry Account's info alone.
    if (!aTestAuthInfo.empty()) account.Add(ReplyNode("TestAuth")).Attr("info", aTestAuthInfo);
    return account;
}

ReplyNode RegsElement(const ChangedList<RegRow>& aList) {
    return ListElement("Regs", aList, [](const RegRow& r) {
        // Both branches return a ReplyNode by value, so the lambda's return type is the same
        // either way.
        if (r.Status == kStatusDeleted) return Deleted("Reg", r);
        ReplyNode n("Reg");
        n.Attr("ID", r.Guid)
            .Attr("Model", r.Model)
            .Attr("RegNo", Num(r.RegNo))
            .Attr("Status", Num(r.Status))
            .Attr("State", Num(r.State))
            .Attr("CreateDate", FormatStamp(r.CreateDate));
        return n;
    });
}

ReplyNode StaffElement(const ChangedList<StaffRow>& aList) {
    return ListElement("Staff", aList, [](const StaffRow& r) {
        if (r.Status == kStatusDeleted) return Deleted("Doc", r);
        ReplyNode n("Doc");
        n.Attr("ID", r.Guid)
            .Attr("FirstName", r.FirstName)
            .Attr("LastName", r.LastName)
            .Attr("MiddleName", r.MiddleName)
            .Attr("CreateDate", FormatStamp(r.CreateDate))
            .Attr("Email", r.Email)
            .Attr("Telephone", r.Telephone)
            .Attr("Status", Num(r.Status))
            .Attr("Sex", Num(r.Sex))
            .Attr("BirthDate", FormatDay(r.BirthDate));
        return n;
    });
}

ReplyNode PatsElement(const ChangedList<PatRow>& aList) {
    return ListElement("Pats", aList, [](const PatRow& r) {
        if (r.Status == kStatusDeleted) return Deleted("Pat", r);
        ReplyNode n("Pat");
        n.Attr("ID", r.Guid)
            .Attr("FirstName", r.FirstName)
            .Attr("LastName", r.LastName)
            .Attr("MiddleName", r.MiddleName)
            .Attr("Weight", Num(r.Weight))
            .Attr("Height", Num(r.Height))
            .Attr("Email", r.Email)
            .Attr("Telephone", r.Telephone)
            .Attr("Comment", r.Comment)
            .Attr("Status", Num(r.Status))
            .Attr("Sex", Num(r.Sex))
            .Attr("BirthDate", FormatDay(r.BirthDate))
            .Attr("CreateDate", FormatStamp(r.CreateDate));
        return n;
    });
}

ReplyNode InvsElement(const ChangedList<InvRow>& aList) {
    return ListElement("Invs", aList, [](const InvRow& r) {
        // Investigations have no short deleted form: a deleted one still travels with every
        // attribute, and its ID is the numeric Id rather than a GUID.
        ReplyNode n("Inv");
        n.Attr("ID", Num(r.Id))
            .Attr("pGUID", r.PatGuid)
            .Attr("dGUID", r.DocGuid)
            .Attr("rGUID", r.RegGuid)
            .Attr("State", Num(r.State))
            .Attr("Status", Num(r.Status))
            .Attr("InvOpenDate", FormatStamp(r.OpenDate))
            .Attr("InvCloseDate", FormatStamp(r.CloseDate));
        return n;
    });
}

ReplyNode RecsElement(const ChangedList<RecRow>& aList) {
    return ListElement("Recs", aList, [](const RecRow& r) {
        // Records are identified by numeric Id, not a Guid, so their deleted short form is built
        // here instead of through Deleted.
        ReplyNode n("Rec");
        n.Attr("ID", Num(r.Id));
        if (r.Status == kStatusDeleted) {
            n.Attr("Status", Num(kStatusDeleted));
            return n;
        }
        // No "New", "Diagnosis" or summary values: the client keeps those
        // itself, and a reply carrying them would overwrite its own.
        n.Attr("InvID", Num(r.InvId))
            .Attr("RecNo", Num(r.RecNo))
            .Attr("Status", Num(r.Status))
            .Attr("RecSize", Num(r.RecSize))
            .Attr("Reception", FormatStamp(r.Reception))
            .Attr("RecDate", FormatStamp(r.RecDate))
            .Attr("Registration", FormatStamp(r.Registration))
            .Attr("Duration", Num(r.Duration))
            .Attr("Entry", Num(r.Entry));
        return n;
    });
}

// The clinic's LastUpdate comes from the changes set, not from the clinic row; each list beside it
// carries its own stamp.
ReplyNode ClientElement(const ClinicChanges& ch) {
    const ClinicRow& c = ch.Clinic;
    ReplyNode n("Client");
    n.Attr("ID", c.Guid)
        .Attr("Title", c.Title)
        .Attr("Descr", c.Descr)
        .Attr("Appt", c.Appt)
        .Attr("Region", c.Region)
        .Attr("Country", c.Country)
        .Attr("Street", c.Street)
        .Attr("District", c.District)
        .Attr("House", c.House)
        .Attr("LangID", c.LangID)
        .Attr("Zip", c.Zip)
        .Attr("Telephone", c.Telephone)
        .Attr("Email", c.Email)
        .Attr("Site", c.Site)
        .Attr("City", c.City)
        .Attr("LastUpdate", FormatStamp(ch.LastUpdate));
    // Patients before investigations before records: the client links each
    // object to the ones read before it.
    n.Add(RegsElement(ch.Regs));
    n.Add(StaffElement(ch.Staff));
    n.Add(PatsElement(ch.Pats));
    n.Add(InvsElement(ch.Invs));
    n.Add(RecsElement(ch.Recs));
    return n;
}

} // namespace corvena::devserver
