#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "devserver/ClinicStore.h"
#include "devserver/QueryDecoder.h"
#include "devserver/RecordingStore.h"
#include "devserver/ReplyBuilder.h"
#include "devserver/SessionTable.h"

namespace corvena::devserver {

struct ServiceConfig {
    UpdateOffer Offer;
    std::filesystem::path UpdateFile; // served at Offer.UpdatePath when set
    bool ConfirmNewRecorders = false;  // register new recorders without the operator
    QueryLimits Limits;
};

// What the HTTP layer sends back: an XML text, or a file's bytes.
struct CommandReply {
    int HttpStatus = 200;
    std::string Body;                 // Windows-1251 XML text
    std::filesystem::path File;       // a recording to stream, when not empty
};

// The sixteen commands of the "cv" script: decodes the request, checks the
// session and answers. Safe to call from many threads at once.
class CommandService {
public:
    CommandService(ClinicStore& aStore, SessionTable& aSessions, RecordingStore& aRecordings, ServiceConfig aConfig);

    // aTarget is the raw request target, "/cv?act=...&...".
    CommandReply Handle(std::string_view aTarget);
    const ServiceConfig& Config() const { return fConfig; }

private:
    ReplyNode SignIn(const QueryParams& aParams);
    CommandReply Download(const QueryParams& aParams, const SessionInfo& aSession);
    ReplyNode Run(const std::string& aAct, const QueryParams& aParams, const SessionInfo& aSession);

    ClinicStore& fStore;
    SessionTable& fSessions;
    RecordingStore& fRecordings;
    ServiceConfig fConfig;
};

// Helpers the handlers use on parameter texts; exposed for the tests.
// The client's LM: "dd.mm.yyyy hh:mm:ss", any one character standing for
// ":" (the user's time separator); nullopt when it is no such time.
std::optional<TDateTime> ParseRequestTime(std::string_view aText);
// The password arrives with its characters in reverse order.
std::string ReverseCharacters(std::string_view aUtf8);

} // namespace corvena::devserver
