/*
 * Serializes a clinic tree to JSON through JsonWriter. WriteClientJson opens one object, writes
 * the clinic's own fields, then calls List once for each of the five object lists. List wraps each
 * list in an object holding its LastUpdate and an "items" array, and calls the Item overload for
 * the element type inside a fresh object per entry. Every date field goes through Date. Item only
 * writes members, so the caller must already have an object open.
 */
#include "client/ClientJson.h"

namespace corvena {

namespace {
// Zero counts as an unknown date and becomes JSON null; any other value goes through
// FormatDateTimeIso, so no date-time is ever written as a raw number.
void Date(JsonWriter& w, std::string_view aName, TDateTime aValue) {
    w.Key(aName);
    if (aValue == 0)
        w.Null();
    else
        w.String(FormatDateTimeIso(aValue));
}

// Writes members into an object the caller has opened and will close, so List can use the same
// pattern for every element type.
void Item(JsonWriter& w, const TStaffObject& o) {
    w.Member("ID", o.ID()).Member("FirstName", o.Firstname()).Member("LastName", o.Lastname());
    w.Member("MiddleName", o.Middlename());
    Date(w, "CreateDate", o.CreateDate());
    w.Member("Email", o.Email()).Member("Telephone", o.Telephone());
    // Sex is an enum, so it is cast to an integer and MemberInt writes it as a JSON number.
    w.MemberInt("Status", o.Status()).MemberInt("Sex", static_cast<int32_t>(o.Sex()));
    Date(w, "BirthDate", o.BirthDate());
}

void Item(JsonWriter& w, const TRegObject& o) {
    w.Member("ID", o.ID()).Member("Model", o.Model()).Member("RegNo", o.RegNo());
    w.MemberInt("Status", o.Status()).MemberInt("State", o.State());
    Date(w, "CreateDate", o.CreateDate());
}

void Item(JsonWriter& w, const TPatientObject& o) {
    w.Member("ID", o.ID()).Member("FirstName", o.Firstname()).Member("LastName", o.Lastname());
    w.Member("MiddleName", o.Middlename()).MemberInt("Weight", o.Weight()).MemberInt("Height", o.Height());
    w.Member("Email", o.Email()).Member("Telephone", o.Telephone()).Member("Comment", o.Comment());
    w.MemberInt("Status", o.Status()).MemberInt("Sex", static_cast<int32_t>(o.Sex()));
    Date(w, "BirthDate", o.BirthDate());
    Date(w, "CreateDate", o.CreateDate());
}

void Item(JsonWriter& w, const TInvObject& o) {
    w.Member("ID", o.ID()).Member("pGUID", o.pGUID()).Member("dGUID", o.dGUID()).Member("rGUID", o.rGUID());
    w.MemberInt("State", o.State()).MemberInt("Status", o.Status());
    Date(w, "InvOpenDate", o.InvOpenDate());
    Date(w, "InvCloseDate", o.InvCloseDate());
}

void Item(JsonWriter& w, const TRecObject& o) {
    w.Member("ID", o.ID()).Member("InvID", o.InvID()).Member("RecNo", o.RecNo());
    w.Member("Diagnosis", o.Diagnosis()).MemberInt("Status", o.Status()).MemberInt("New", o.New());
    w.MemberInt("RecSize", o.RecSize());
    Date(w, "Reception", o.Reception());
    Date(w, "RecDate", o.RecDate());
    Date(w, "Registration", o.Registration());
    w.MemberInt("Duration", o.Duration()).MemberInt("Entry", o.Entry());
    w.MemberInt("RR", o.RR()).MemberInt("QR", o.QR()).MemberInt("PQ", o.PQ()).MemberInt("QT", o.QT());
    w.MemberInt("LST", o.LST()).MemberInt("DST", o.DST());
}

// The element type selects the Item overload at compile time, so a list of a type without one does
// not build. Entries are dereferenced with *o because the list yields owning pointers.
template <class T>
void List(JsonWriter& w, std::string_view aName, const TcvObjectList<T>& aList) {
    w.Key(aName).BeginObject();
    Date(w, "LastUpdate", aList.LastUpdate());
    w.Key("items").BeginArray();
    for (const auto& o : aList) {
        w.BeginObject();
        Item(w, *o);
        w.EndObject();
    }
    w.EndArray().EndObject();
}
} // namespace

void WriteClientJson(JsonWriter& w, const TClientObject& c) {
    w.BeginObject();
    w.Member("ID", c.ID()).Member("Title", c.Title()).Member("Descr", c.Descr()).Member("Appt", c.Appt());
    w.Member("Region", c.Region()).Member("Country", c.Country()).Member("Street", c.Street());
    w.Member("District", c.District()).Member("House", c.House()).Member("LangID", c.LangID());
    w.Member("Zip", c.Zip()).Member("Telephone", c.Telephone()).Member("Email", c.Email());
    w.Member("Site", c.Site()).Member("City", c.City());
    Date(w, "LastUpdate", c.LastUpdate());
    // The JSON key for patients is "Pats", not the accessor name Patients().
    List(w, "Regs", c.Regs());
    List(w, "Staff", c.Staff());
    List(w, "Pats", c.Patients());
    List(w, "Invs", c.Invs());
    List(w, "Recs", c.Recs());
    w.EndObject();
}

} // namespace corvena
