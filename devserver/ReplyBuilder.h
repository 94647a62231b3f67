#pragma once
#include <string>

#include "devserver/ClinicRows.h"
#include "devserver/ReplyNode.h"

namespace corvena::devserver {

// "info" texts of the replies. The client acts on the PID text alone (it
// signs in again); the others are for people reading a trace.
inline constexpr const char* kInfoWrongLogin = "error 1: wrong login or password";
inline constexpr const char* kInfoPidWrong = "error 2: PID is wrong";
inline constexpr const char* kInfoBadRequest = "error 3: bad request";
inline constexpr const char* kInfoUnknownCommand = "error 4: unknown command";
inline constexpr const char* kInfoRejectedPrefix = "error 5: ";
inline constexpr const char* kInfoAccessDenied = "error 6: access denied";
inline constexpr const char* kInfoInternal = "error 7: internal error";

// Version offer of the sign-in and update-check replies.
struct UpdateOffer {
    std::string AvailableVersion = "0.0.0.0";
    std::string MustUpdateToVersion = "0.0.0.0";
    std::string UpdatePath; // server path of the installer, "" when none
};

// Times as the service writes them; 0 (unknown) as an empty text.
std::string FormatStamp(TDateTime aValue);
std::string FormatDay(TDateTime aValue);

ReplyNode AuthEnvelope(const std::string& aInfo = {});
ReplyNode SignInReply(const std::string& aPID, const std::string& aClinicGuid, const UpdateOffer& aOffer);
ReplyNode SignInRefused(const std::string& aAccountInfo, const std::string& aTestAuthInfo);
ReplyNode VersionElement(const UpdateOffer& aOffer);

ReplyNode ClientElement(const ClinicChanges& aChanges);
ReplyNode RegsElement(const ChangedList<RegRow>& aList);
ReplyNode StaffElement(const ChangedList<StaffRow>& aList);
ReplyNode PatsElement(const ChangedList<PatRow>& aList);
ReplyNode InvsElement(const ChangedList<InvRow>& aList);
ReplyNode RecsElement(const ChangedList<RecRow>& aList);

} // namespace corvena::devserver
