#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/ListRow.h"
#include "util/DateTime.h"
#include "util/WList.h"

namespace corvena {

class TXmlObject;
class TxmlTEG;
class TXmlParam;
class TcvECGObject;
struct TECGSummaryValues;

class TClientObject;
class TStaffObject;
class TRegObject;
class TPatientObject;
class TInvObject;
class TRecObject;

enum class TSex : int32_t { Male = 0, Female = 1 };

// Status of every object.
inline constexpr int32_t kStatusNormal = 0;
inline constexpr int32_t kStatusDeleted = 1;        // dropped when a reply or the database says so
inline constexpr int32_t kStatusPendingRegistration = 2; // recorders awaiting the service's confirmation

// State of an investigation.
inline constexpr int32_t kInvStateNone = 0;
inline constexpr int32_t kInvStateOpen = 1; // the recorder is on the patient
inline constexpr int32_t kInvStateClosed = 2;

// Values of a record's Entry (the recording's TEntry): how the electrodes were connected.
inline constexpr int32_t kEntryCable = 0;
inline constexpr int32_t kEntryFingerElectrode = 1;

// Summary values not (yet) measured.
inline constexpr uint16_t kUnknownInterval = 65535;
inline constexpr int16_t kUnknownSTLevel = -32768;

// Name-table indexes of a class's attribute names in one document, so that
// reading thousands of objects interns each name once. Field maps a name
// index back to the position of the name in the class's list (-1: none).
struct TNameIndexCache {
    const TXmlObject* Doc = nullptr;
    std::vector<uint16_t> Index;
    std::vector<int8_t> Field;
};

// Kinds of objects, used to pick a class's name cache.
enum class TcvObjectKind : int { Client, Staff, Reg, Patient, Inv, Rec, Count };

// Base of the clinic's objects.
class TcvObject {
public:
    TcvObject(std::string aID, TClientObject* aOwner);
    virtual ~TcvObject() = default;
    TcvObject(const TcvObject&) = delete;
    TcvObject& operator=(const TcvObject&) = delete;

    const std::string& ID() const { return FID; }
    TClientObject* Owner() const { return FOwner; }
    int32_t Status() const { return FStatus; }
    void SetStatus(int32_t aStatus) { FStatus = aStatus; }
    // The document of the element last read or written; not owned, and only
    // valid while that document lives.
    TXmlObject* XML() const { return FParentXml; }

    // Fills a row of a list view. Only records fill their row here; the rows
    // of the other objects are filled by the browser.
    virtual void UpdateItem(TListRow& aItem) const;
    // Writes the object's attributes into an element that has none.
    virtual void SaveToXML(TxmlTEG& aTEG) = 0;
    // Reads the attributes present in the element; absent ones keep their value.
    virtual void LoadFromXML(const TxmlTEG& aTEG) = 0;

protected:
    // The attribute names of this object's class, interned in aDoc.
    const TNameIndexCache& NamesIn(TXmlObject* aDoc, TcvObjectKind aKind, std::span<const std::string_view> aNames);
    // Calls aVisit(field, attribute) for every attribute of aTEG whose name
    // is one of aNames, field being its position in aNames.
    void VisitAttributes(const TxmlTEG& aTEG, TcvObjectKind aKind, std::span<const std::string_view> aNames,
                         const std::function<void(int, const TXmlParam&)>& aVisit);
    // Before writing: the table indexes of aNames in aTEG's document (null
    // for an element outside any document).
    const std::vector<uint16_t>* WriteIndexes(TxmlTEG& aTEG, TcvObjectKind aKind,
                                              std::span<const std::string_view> aNames);

    std::string FID;
    TClientObject* FOwner;
    int32_t FStatus = kStatusNormal;
    TXmlObject* FParentXml = nullptr;

private:
    TNameIndexCache fConstList; // used when the object has no clinic to share one
};

class TStaffObject : public TcvObject {
public:
    static constexpr std::string_view kElementName = "Doc";
    using TcvObject::TcvObject;

    const std::string& Telephone() const { return FTelephone; }
    const std::string& Middlename() const { return FMiddlename; }
    const std::string& Firstname() const { return FFirstname; }
    const std::string& Email() const { return FEmail; }
    const std::string& Lastname() const { return FLastname; }
    TDateTime BirthDate() const { return FBirthDate; }
    TSex Sex() const { return FSex; }
    TDateTime CreateDate() const { return FCreateDate; }
    void SetTelephone(std::string v) { FTelephone = std::move(v); }
    void SetMiddlename(std::string v) { FMiddlename = std::move(v); }
    void SetFirstname(std::string v) { FFirstname = std::move(v); }
    void SetEmail(std::string v) { FEmail = std::move(v); }
    void SetLastname(std::string v) { FLastname = std::move(v); }
    void SetBirthDate(TDateTime v) { FBirthDate = v; }
    void SetSex(TSex v) { FSex = v; }
    void SetCreateDate(TDateTime v) { FCreateDate = v; }

    void SaveToXML(TxmlTEG& aTEG) override;
    void LoadFromXML(const TxmlTEG& aTEG) override;

private:
    std::string FTelephone, FMiddlename, FFirstname, FEmail, FLastname;
    TDateTime FBirthDate = 0;
    TSex FSex = TSex::Male;
    TDateTime FCreateDate = 0;
};

class TRegObject : public TcvObject {
public:
    static constexpr std::string_view kElementName = "Reg";
    using TcvObject::TcvObject;

    const std::string& Model() const { return FModel; }
    // Nine decimal digits with leading zeros.
    const std::string& RegNo() const { return FRegNo; }
    TDateTime CreateDate() const { return FCreateDate; }
    int32_t State() const { return FState; }
    void SetModel(std::string v) { FModel = std::move(v); }
    void SetRegNo(std::string v) { FRegNo = std::move(v); }
    void SetCreateDate(TDateTime v) { FCreateDate = v; }
    void SetState(int32_t v) { FState = v; }
    // Position in Patients of the first patient wearing this recorder, or -1.
    int PatientIndex() const;

    void SaveToXML(TxmlTEG& aTEG) override;
    void LoadFromXML(const TxmlTEG& aTEG) override;

private:
    std::string FModel;
    std::string FRegNo;
    TDateTime FCreateDate = 0;
    int32_t FState = 0;
};

class TPatientObject : public TcvObject {
public:
    static constexpr std::string_view kElementName = "Pat";
    using TcvObject::TcvObject;
    ~TPatientObject() override;

    const std::string& Firstname() const { return FFirstname; }
    const std::string& Lastname() const { return FLastname; }
    const std::string& Middlename() const { return FMiddlename; }
    TSex Sex() const { return FSex; }
    TDateTime BirthDate() const { return FBirthDate; }
    TDateTime CreateDate() const { return FCreateDate; }
    int32_t Weight() const { return FWeight; } // kilograms
    int32_t Height() const { return FHeight; } // centimetres
    const std::string& Email() const { return FEmail; }
    const std::string& Telephone() const { return FTelephone; }
    const std::string& Comment() const { return FComment; }
    void SetFirstname(std::string v) { FFirstname = std::move(v); }
    void SetLastname(std::string v) { FLastname = std::move(v); }
    void SetMiddlename(std::string v) { FMiddlename = std::move(v); }
    void SetSex(TSex v) { FSex = v; }
    void SetBirthDate(TDateTime v) { FBirthDate = v; }
    void SetCreateDate(TDateTime v) { FCreateDate = v; }
    void SetWeight(int32_t v) { FWeight = v; }
    void SetHeight(int32_t v) { FHeight = v; }
    void SetEmail(std::string v) { FEmail = std::move(v); }
    void SetTelephone(std::string v) { FTelephone = std::move(v); }
    void SetComment(std::string v) { FComment = std::move(v); }

    // Position in Regs of the recorder of the patient's open investigation, or -1.
    int RegIndex() const;
    int InvCount() const { return FInvList.Count(); }
    int RecCount() const { return FRecList.Count(); }
    TInvObject* Invs(int aIndex) const { return FInvList[aIndex]; }
    TRecObject* Recs(int aIndex) const { return FRecList[aIndex]; }

    void SaveToXML(TxmlTEG& aTEG) override;
    void LoadFromXML(const TxmlTEG& aTEG) override;

private:
    friend struct TClientLinks;
    std::string FFirstname, FLastname, FMiddlename;
    TSex FSex = TSex::Male;
    TDateTime FBirthDate = 0, FCreateDate = 0;
    int32_t FWeight = 0, FHeight = 0;
    std::string FEmail, FTelephone, FComment;
    TszList<TInvObject> FInvList; // not owned
    TszList<TRecObject> FRecList; // not owned
};

struct TcvInvPropRec {
    std::string rpGUID, rdGUID, rrGUID;
    TDateTime rInvCloseDate = 0, rInvOpenDate = 0;
    int32_t rState = 0;
};

class TInvObject : public TcvObject {
public:
    static constexpr std::string_view kElementName = "Inv";
    using TcvObject::TcvObject;
    ~TInvObject() override;

    const std::string& pGUID() const { return fpGUID; }
    const std::string& dGUID() const { return fParams.rdGUID; }
    const std::string& rGUID() const { return fParams.rrGUID; }
    TDateTime InvOpenDate() const { return fParams.rInvOpenDate; }
    TDateTime InvCloseDate() const { return fParams.rInvCloseDate; }
    int32_t State() const { return FState; }
    void SetpGUID(std::string v) { fpGUID = std::move(v); }
    void SetdGUID(std::string v) { fParams.rdGUID = std::move(v); }
    void SetrGUID(std::string v) { fParams.rrGUID = std::move(v); }
    void SetInvOpenDate(TDateTime v) { fParams.rInvOpenDate = v; }
    void SetInvCloseDate(TDateTime v) { fParams.rInvCloseDate = v; }
    void SetState(int32_t v) { FState = v; }

    int RecCount() const { return FRecList.Count(); }
    TRecObject* Recs(int aIndex) const { return FRecList[aIndex]; }
    int NewRecCount() const;
    // Sum of the records' sizes; 64 bits, since many long recordings pass 2 GB.
    int64_t RecSize() const;

    void SaveToXML(TxmlTEG& aTEG) override;
    void LoadFromXML(const TxmlTEG& aTEG) override;

private:
    friend struct TClientLinks;
    TcvInvPropRec fParams;
    TszList<TRecObject> FRecList; // not owned
    int32_t FState = kInvStateNone;
    std::string fpGUID;
    std::vector<TPatientObject*> fInPatientLists; // patients whose list holds this investigation
};

struct TcvRecordPropRec {
    std::string rInvID;  // decimal
    std::string rRecNo;  // eight upper-case hexadecimal digits; the recording's file name
    TDateTime rRecDate = 0;
    int32_t rRecSize = 0;
    std::string rFilename;
    TDateTime rReception = 0;
    int32_t rDuration = 0;
    TDateTime rRegistration = 0;
    int32_t rNew = 1;
    int32_t rEntry = kEntryCable;
    std::string rDiagnosis;
    uint16_t rRR = kUnknownInterval, rQR = kUnknownInterval, rPQ = kUnknownInterval, rQT = kUnknownInterval;
    int16_t rLST = kUnknownSTLevel, rDST = kUnknownSTLevel;
};

class TRecObject : public TcvObject {
public:
    static constexpr std::string_view kElementName = "Rec";
    using TcvObject::TcvObject;
    ~TRecObject() override;

    const TcvRecordPropRec& Params() const { return fParams; }
    const std::string& InvID() const { return fParams.rInvID; }
    const std::string& RecNo() const { return fParams.rRecNo; }
    void SetInvID(std::string v) { fParams.rInvID = std::move(v); }
    void SetRecNo(std::string v) { fParams.rRecNo = std::move(v); }
    // The recorder, found through the investigation; null when unknown.
    TRegObject* Reg() const;
    // The patient's GUID, found through the investigation; empty when unknown.
    std::string pGUID() const;
    const std::string& Diagnosis() const { return fParams.rDiagnosis; }
    TDateTime RecDate() const { return fParams.rRecDate; }
    int32_t RecSize() const { return fParams.rRecSize; }
    int32_t Duration() const { return fParams.rDuration; }
    int32_t Entry() const { return fParams.rEntry; }
    TDateTime Registration() const { return fParams.rRegistration; }
    TDateTime Reception() const { return fParams.rReception; }
    int32_t New() const { return fParams.rNew; }
    uint16_t RR() const { return fParams.rRR; }
    uint16_t QR() const { return fParams.rQR; }
    uint16_t PQ() const { return fParams.rPQ; }
    uint16_t QT() const { return fParams.rQT; }
    int16_t LST() const { return fParams.rLST; }
    int16_t DST() const { return fParams.rDST; }
    void SetDiagnosis(std::string v) { fParams.rDiagnosis = std::move(v); }
    void SetRecDate(TDateTime v) { fParams.rRecDate = v; }
    void SetRecSize(int32_t v) { fParams.rRecSize = v; }
    void SetDuration(int32_t v) { fParams.rDuration = v; }
    void SetEntry(int32_t v) { fParams.rEntry = v; }
    void SetRegistration(TDateTime v) { fParams.rRegistration = v; }
    void SetReception(TDateTime v) { fParams.rReception = v; }
    void SetNew(int32_t v) { fParams.rNew = v; }
    void SetRR(uint16_t v) { fParams.rRR = v; }
    void SetQR(uint16_t v) { fParams.rQR = v; }
    void SetPQ(uint16_t v) { fParams.rPQ = v; }
    void SetQT(uint16_t v) { fParams.rQT = v; }
    void SetLST(int16_t v) { fParams.rLST = v; }
    void SetDST(int16_t v) { fParams.rDST = v; }

    // Computes RR, QR, PQ, QT, LST and DST from an analysed recording's beat
    // table (defined with the summary values, client/RecECGParams.cpp).
    void LoadECGParams(TcvECGObject& aECG);
    // Stores values computed beforehand (clamped to the fields' ranges).
    void SetSummaryValues(const TECGSummaryValues& aValues);
    // True when none of the six values is known: the record was never
    // analysed here, or its recording has fewer than three narrow beats.
    bool HasNoSummaryValues() const;

    void UpdateItem(TListRow& aItem) const override;
    void SaveToXML(TxmlTEG& aTEG) override;
    void LoadFromXML(const TxmlTEG& aTEG) override;

private:
    friend struct TClientLinks;
    TcvRecordPropRec fParams;
    std::vector<TInvObject*> fInInvLists;         // investigations whose list holds this record
    std::vector<TPatientObject*> fInPatientLists; // patients whose list holds this record
};

// An ordered list of one class of objects, owning them, with an index by ID
// beside it so that merging a reply stays linear in its size.
template <class T>
class TcvObjectList {
public:
    explicit TcvObjectList(TClientObject* aOwner) : FOwner(aOwner) {}
    ~TcvObjectList() { Clear(); }
    TcvObjectList(const TcvObjectList&) = delete;
    TcvObjectList& operator=(const TcvObjectList&) = delete;

    TClientObject* Owner() const { return FOwner; }
    int Count() const { return static_cast<int>(fList.size()); }
    T* Items(int aIndex) const { return fList[static_cast<std::size_t>(aIndex)].get(); }
    T* operator[](int aIndex) const { return Items(aIndex); }
    // Server time of the last reply merged into this list.
    TDateTime LastUpdate() const { return FLastUpdate; }
    void SetLastUpdate(TDateTime v) { FLastUpdate = v; }

    // Appends and takes ownership.
    T* Add(std::unique_ptr<T> aObject);
    // The first object with that ID (exact, case-sensitive), or null.
    T* Find(std::string_view aID) const;
    // Position of the first object with that ID, or -1.
    int IndexOf(std::string_view aID) const;
    int IndexOf(const T* aObject) const;
    // Removes without destroying: the caller gets the object.
    std::unique_ptr<T> Delete(int aIndex);
    // Destroys every object.
    void Clear();
    // Destroys the objects for which aPred is true, in one pass.
    void RemoveIf(const std::function<bool(const T&)>& aPred);

    // Merges the list's elements by ID (see TClientObject).
    void LoadFromXML(const TxmlTEG& aTEGList);
    // Appends an element for each object that belongs in the database.
    void SaveToXML(TxmlTEG& aTEGList) const;

    auto begin() const { return fList.begin(); }
    auto end() const { return fList.end(); }

private:
    friend struct TClientLinks;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    void IndexAppended(T* aObject, int aPosition);
    void RebuildIndex() const;
    void EnsurePositions() const;
    bool ShouldSave(const T& aObject) const;

    TClientObject* FOwner;
    std::vector<std::unique_ptr<T>> fList;
    TDateTime FLastUpdate = 0;
    // The first object of each ID; rebuilt (from const lookups too) after removals.
    mutable std::unordered_map<std::string, T*, Hash, std::equal_to<>> fByID;
    // Positions of the first object of each ID, rebuilt lazily after a removal.
    mutable std::unordered_map<std::string, int, Hash, std::equal_to<>> fPosByID;
    mutable bool fPositionsValid = true;
    mutable bool fDuplicates = false; // some ID is held twice
};

class TClientObject : public TcvObject {
public:
    static constexpr std::string_view kElementName = "Client";
    explicit TClientObject(std::string aID);
    ~TClientObject() override;

    const std::string& Title() const { return FTitle; }
    const std::string& Descr() const { return FDescr; }
    const std::string& Appt() const { return FAppt; }
    const std::string& Region() const { return FRegion; }
    const std::string& Country() const { return FCountry; }
    const std::string& City() const { return FCity; }
    const std::string& Street() const { return FStreet; }
    const std::string& District() const { return FDistrict; }
    const std::string& House() const { return FHouse; }
    const std::string& LangID() const { return FLangID; }
    const std::string& Zip() const { return FZip; }
    const std::string& Telephone() const { return FTelephone; }
    const std::string& Email() const { return FEmail; }
    const std::string& Site() const { return FSite; }
    void SetTitle(std::string v) { FTitle = std::move(v); }
    void SetDescr(std::string v) { FDescr = std::move(v); }
    void SetAppt(std::string v) { FAppt = std::move(v); }
    void SetRegion(std::string v) { FRegion = std::move(v); }
    void SetCountry(std::string v) { FCountry = std::move(v); }
    void SetCity(std::string v) { FCity = std::move(v); }
    void SetStreet(std::string v) { FStreet = std::move(v); }
    void SetDistrict(std::string v) { FDistrict = std::move(v); }
    void SetHouse(std::string v) { FHouse = std::move(v); }
    void SetLangID(std::string v) { FLangID = std::move(v); }
    void SetZip(std::string v) { FZip = std::move(v); }
    void SetTelephone(std::string v) { FTelephone = std::move(v); }
    void SetEmail(std::string v) { FEmail = std::move(v); }
    void SetSite(std::string v) { FSite = std::move(v); }

    TcvObjectList<TPatientObject>& Patients() { return FPatients; }
    TcvObjectList<TInvObject>& Invs() { return FInvs; }
    TcvObjectList<TRegObject>& Regs() { return FRegs; }
    TcvObjectList<TRecObject>& Recs() { return FRecs; }
    TcvObjectList<TStaffObject>& Staff() { return FStaff; }
    const TcvObjectList<TPatientObject>& Patients() const { return FPatients; }
    const TcvObjectList<TInvObject>& Invs() const { return FInvs; }
    const TcvObjectList<TRegObject>& Regs() const { return FRegs; }
    const TcvObjectList<TRecObject>& Recs() const { return FRecs; }
    const TcvObjectList<TStaffObject>& Staff() const { return FStaff; }
    TDateTime LastUpdate() const { return FLastUpdate; }
    void SetLastUpdate(TDateTime v) { FLastUpdate = v; }

    // Destroys every object of the five lists.
    void Clear();
    // Records with New = 1 that are not deleted.
    int NewRecCount() const;

    // Reads a "Client" element (a "gq_client" reply or the database's entry):
    // the attributes present, then each list element present is merged by
    // ID, then closed investigations without records are dropped.
    void LoadFromXML(const TxmlTEG& aTEG) override;
    // Writes the attributes and the lists "Regs", "Staff", "Pats", "Invs",
    // "Recs" in this order (patients before investigations before records,
    // the order links need when reading back) into an empty element.
    void SaveToXML(TxmlTEG& aTEG) override;

    // The source of localised texts for rows; without one they are empty.
    void SetConstText(TConstTextFn aFn) { fConstText = std::move(aFn); }
    std::string ConstText(int aConstIndex) const { return fConstText ? fConstText(aConstIndex) : std::string(); }

    // Shared by the clinic's objects: their attribute names per document.
    TNameIndexCache& NameCache(TcvObjectKind aKind) { return fNameCaches[static_cast<int>(aKind)]; }

private:
    std::string FTitle, FDescr, FAppt, FRegion, FCountry, FCity, FStreet, FDistrict, FHouse, FLangID, FZip,
        FTelephone, FEmail, FSite;
    TcvObjectList<TPatientObject> FPatients;
    TcvObjectList<TInvObject> FInvs;
    TcvObjectList<TRegObject> FRegs;
    TcvObjectList<TRecObject> FRecs;
    TDateTime FLastUpdate = 0;
    TcvObjectList<TStaffObject> FStaff;
    TConstTextFn fConstText;
    TNameIndexCache fNameCaches[static_cast<int>(TcvObjectKind::Count)];
};

} // namespace corvena
