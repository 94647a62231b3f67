/*
 * Turns request targets into replies for the clinic service. Handle decodes the query, answers
 * sign-in and the version check without a session, checks the command against a fixed list, then
 * resolves the session from PID and passes the work to Download or Run. Run serves list queries
 * through one helper that parses LM and asks ClinicStore for changes; change commands validate
 * their parameters and then call the store. A BadParameter or CommandRejected becomes an info text
 * in the reply envelope, and any other exception becomes status 500. A download that fails never
 * gets a body, because the body becomes the client's file.
 */
#include "devserver/CommandService.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/TextCodec.h"

namespace corvena::devserver {

namespace {

// Longest texts the handlers accept, in bytes.
constexpr std::size_t kMaxLogin = 64;
constexpr std::size_t kMaxPassword = 256;
constexpr std::size_t kMaxModel = 32;
constexpr std::size_t kMaxName = 128;
constexpr std::size_t kMaxContact = 256;
// Serial numbers are nine decimal digits.
constexpr int64_t kMaxRegNo = 999999999;

// Accepts only non-negative decimal text of at most 18 characters, so the value cannot overflow
// int64. For example, "42" gives 42, while "-1", "4x" and "" give none.
std::optional<int64_t> ParseId(std::string_view s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// Handle reports this as a bad request and appends its text, so the text names the parameter at
// fault.
class BadParameter : public std::runtime_error {
public:
    explicit BadParameter(const std::string& aWhat) : std::runtime_error(aWhat) {}
};

// An empty value counts as missing, the same as an absent one.
std::string Required(const QueryParams& p, const char* aName, std::size_t aMax) {
    auto v = p.Get(aName);
    if (!v || v->empty()) throw BadParameter(std::string("missing ") + aName);
    if (v->size() > aMax) throw BadParameter(std::string("too long ") + aName);
    return *v;
}

// Unlike Required, this keeps an empty value, so callers can tell "sent empty" from "not sent".
std::optional<std::string> OptionalText(const QueryParams& p, const char* aName, std::size_t aMax) {
    auto v = p.Get(aName);
    if (v && v->size() > aMax) throw BadParameter(std::string("too long ") + aName);
    return v;
}

// Weight and height: a decimal number, "." or "," before the fraction.
std::optional<int> OptionalMeasure(const QueryParams& p, const char* aName) {
    auto v = p.Get(aName);
    if (!v || v->empty()) return std::nullopt;
    std::string t = *v;
    for (char& c : t)
        if (c == ',') c = '.';
    double d = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // The negated range test also rejects NaN. For example, "72,6" becomes "72.6", which parses to
    // 72.6 and is stored as 73.
    if (ec != std::errc{} || ptr != t.data() + t.size() || !(d >= 0 && d <= 1000))
        throw BadParameter(std::string("bad ") + aName);
    // nearbyint uses the current rounding mode, which by default rounds halves to even, so 72.5
    // gives 72.
    return static_cast<int>(std::nearbyint(d));
}

// A field the request leaves out stays empty, so an update can tell fields to keep from fields to
// change; only weight and height are filled in for edits.
PatientFields ReadPatient(const QueryParams& p, bool aEdit) {
    PatientFields f;
    f.FirstName = OptionalText(p, "Firstname", kMaxName);
    f.LastName = OptionalText(p, "Lastname", kMaxName);
    f.MiddleName = OptionalText(p, "Middlename", kMaxName);
    f.Telephone = OptionalText(p, "Telephone", kMaxContact);
    f.Comment = OptionalText(p, "Comment", 1024);
    f.Email = OptionalText(p, "Email", kMaxContact);
    if (auto sex = p.Get("Sex")) {
        if (*sex != "0" && *sex != "1") throw BadParameter("bad Sex");
        f.Sex = *sex == "1" ? 1 : 0;
    }
    if (auto bd = p.Get("BirthDate"); bd && !bd->empty()) {
        auto t = ParseRequestTime(*bd);
        if (!t) throw BadParameter("bad BirthDate");
        // floor drops the time of day, leaving a whole day number.
        f.BirthDate = std::floor(*t);
    }
    f.Weight = OptionalMeasure(p, "Weight");
    f.Height = OptionalMeasure(p, "Height");
    // The edit form always carries the whole patient: a weight or height it
    // leaves out was emptied by the user.
    if (aEdit) {
        if (!f.Weight) f.Weight = 0;
        if (!f.Height) f.Height = 0;
    }
    return f;
}

// Recorder models name folders on the client's disk: letters, digits and
// "-", "_", "." only, and never a bare "." or "..".
bool IsSafeModel(const std::string& m) {
    // Casting to unsigned char keeps isalnum defined for bytes above 127.
    if (m.empty() || m.size() > kMaxModel || m == "." || m == "..") return false;
    for (char c : m)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

} // namespace

std::optional<TDateTime> ParseRequestTime(std::string_view s) {
    // Digit groups: day, month, year, then optional hour, minute, second.
    int v[6] = {0, 0, 0, 0, 0, 0};
    int n = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    while (i < s.size() && n < 6) {
        std::size_t start = i;
        int x = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 4) x = x * 10 + (s[i++] - '0');
        if (i == start) return std::nullopt;
        v[n++] = x;
        if (i == s.size()) break;
        char sep = s[i];
        // A digit here means a group ran past four digits.
        if (std::isdigit(static_cast<unsigned char>(sep))) return std::nullopt;
        // Date parts are split by ".", the date from the time by spaces.
        if (n < 3 && sep != '.') return std::nullopt;
        ++i;
        // One or more spaces may separate the date from the time.
        if (n == 3)
            while (i < s.size() && s[i] == ' ') ++i;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    // The text must give either a date alone or a date with hour and minute; an hour with no
    // minute (n == 4) is refused.
    if (i != s.size() || (n != 3 && n != 5 && n != 6)) return std::nullopt;
    if (!IsValidDate(v[2], v[1], v[0]) || v[3] > 23 || v[4] > 59 || v[5] > 59) return std::nullopt;
    // Day 0 of the client (30.12.1899) is valid and means "everything".
    return EncodeDateTime(DateTimeParts{v[2], v[1], v[0], v[3], v[4], v[5], 0});
}

// The client sends the password with its characters reversed, and this undoes that. For example,
// "ab😀" becomes "😀ba".
std::string ReverseCharacters(std::string_view aUtf8) {
    std::u16string u = Utf8ToUtf16(aUtf8);
    // Reverse by code points, keeping surrogate pairs in order.
    std::u16string out;
    out.reserve(u.size());
    for (std::size_t i = u.size(); i > 0;) {
        char16_t c = u[--i];
        // Walking backwards meets the low surrogate first. When a high surrogate precedes it, both
        // go out in their original order; a lone surrogate is copied as one unit.
        if (c >= 0xDC00 && c <= 0xDFFF && i > 0 && u[i - 1] >= 0xD800 && u[i - 1] <= 0xDBFF) {
            out.push_back(u[i - 1]);
            out.push_back(c);
            --i;
        } else {
            out.push_back(c);
        }
    }
    return Utf16ToUtf8(out);
}

CommandService::CommandService(ClinicStore& aStore, SessionTable& aSessions, RecordingStore& aRecordings,
                               ServiceConfig aConfig)
    : fStore(aStore), fSessions(aSessions), fRecordings(aRecordings), fConfig(std::move(aConfig)) {}

// An empty or oversized login, or an oversized password, is refused before the store is asked.
ReplyNode CommandService::SignIn(const QueryParams& p) {
    std::string login = p.GetOr("Login", "");
    std::string reversed = p.GetOr("pwd", "");
    if (login.empty() || login.size() > kMaxLogin || reversed.size() > kMaxPassword)
        return SignInRefused(kInfoWrongLogin, "");
    SignInResult r = fStore.SignIn(login, ReverseCharacters(reversed));
    switch (r.Result) {
    case SignInResult::Ok:
        // A session is opened only on success, and its key goes back to the client with the clinic
        // GUID and the version offer.
        return SignInReply(fSessions.Open(SessionInfo{r.AccountId, r.ClinicId}), r.ClinicGuid, fConfig.Offer);
    case SignInResult::AccessDenied:
        // Access denied is sent in the other text of SignInRefused than a wrong login, so the
        // client can tell the two apart.
        return SignInRefused("", kInfoAccessDenied);
    case SignInResult::WrongLoginOrPassword:
        break;
    }
    return SignInRefused(kInfoWrongLogin, "");
}

CommandReply CommandService::Download(const QueryParams& p, const SessionInfo& aSession) {
    CommandReply reply;
    // "[RecID]" takes precedence over "RecID" when both are sent.
    auto text = p.Get("[RecID]");
    if (!text) text = p.Get("RecID");
    // The ID only ever selects a row; the file name comes from the database.
    auto id = text ? ParseId(*text) : std::nullopt;
    // The session's clinic scopes the lookup, so an ID belonging to another clinic finds nothing.
    auto ref = id ? fStore.FindRecording(aSession.ClinicId, *id) : std::nullopt;
    if (ref) reply.File = fRecordings.Ensure(*ref, fStore);
    // An empty body tells the client the download failed; it keeps no file.
    if (reply.File.empty()) reply.HttpStatus = 404;
    return reply;
}

ReplyNode CommandService::Run(const std::string& act, const QueryParams& p, const SessionInfo& s) {
    auto listReply = [&](auto element) {
        // A missing or unreadable LM becomes 0, which asks for everything current.
        TDateTime since = ParseRequestTime(p.GetOr("LM", "")).value_or(0);
        ReplyNode auth = AuthEnvelope();
        auth.Add(element(fStore.Changes(s.ClinicId, since)));
        return auth;
    };
    // Each list command fetches all of the clinic's changes and renders one part of them.
    if (act == "gq_client") return listReply([](const ClinicChanges& c) { return ClientElement(c); });
    if (act == "gq_reg") return listReply([](const ClinicChanges& c) { return RegsElement(c.Regs); });
    if (act == "gq_pat") return listReply([](const ClinicChanges& c) { return PatsElement(c.Pats); });
    if (act == "gq_inv") return listReply([](const ClinicChanges& c) { return InvsElement(c.Invs); });
    if (act == "gq_rec") return listReply([](const ClinicChanges& c) { return RecsElement(c.Recs); });

    if (act == "gi_regown") {
        std::string model = Required(p, "Model", kMaxModel);
        if (!IsSafeModel(model)) throw BadParameter("bad Model");
        // RegNo is limited to nine characters before parsing, which matches the nine-digit serial.
        std::string regNoText = Required(p, "RegNo", 9);
        auto regNo = ParseId(regNoText);
        if (!regNo || *regNo > kMaxRegNo) throw BadParameter("bad RegNo");
        fStore.AddRecorder(s.ClinicId, model, *regNo, fConfig.ConfirmNewRecorders);
    } else if (act == "gd_reg") {
        fStore.DeleteRecorder(s.ClinicId, Required(p, "rGUID", kMaxName));
    } else if (act == "gi_pat") {
        fStore.AddPatient(s.ClinicId, ReadPatient(p, false));
    } else if (act == "gu_pat") {
        std::string guid = Required(p, "pGUID", kMaxName);
        fStore.UpdatePatient(s.ClinicId, guid, ReadPatient(p, true));
    } else if (act == "gd_pat") {
        fStore.DeletePatient(s.ClinicId, Required(p, "pGUID", kMaxName));
    } else if (act == "gu_reg") {
        std::string pat = Required(p, "pGUID", kMaxName);
        std::string reg = Required(p, "rGUID", kMaxName);
        // dGUID is optional and is cut to kMaxName rather than refused.
        fStore.OpenInvestigation(s.ClinicId, pat, reg, p.GetOr("dGUID", "").substr(0, kMaxName));
    } else if (act == "gu_dis") {
        std::string pat = Required(p, "pGUID", kMaxName);
        fStore.CloseInvestigation(s.ClinicId, p.GetOr("dGUID", "").substr(0, kMaxName), pat);
    } else if (act == "gd_rec") {
        // ParseId refuses more than 18 characters, so a longer ID is reported as an unknown
        // record, not as a bad request.
        auto id = ParseId(Required(p, "ID", 32));
        if (!id) throw CommandRejected("no such record");
        fStore.DeleteRecord(s.ClinicId, *id);
    } else {
        return AuthEnvelope(kInfoUnknownCommand);
    }
    return AuthEnvelope();
}

CommandReply CommandService::Handle(std::string_view aTarget) {
    CommandReply reply;
    try {
        // A decode failure is answered inside the normal envelope with the decoder's text, not
        // with an HTTP error.
        QueryDecodeResult q = DecodeQuery(aTarget, fConfig.Limits);
        if (!q.Error.empty()) {
            reply.Body = RenderReply(AuthEnvelope(std::string(kInfoBadRequest) + ": " + q.Error));
            return reply;
        }
        const QueryParams& p = q.Params;
        std::string act = p.GetOr("act", "");
        if (act == "g_auth") {
            reply.Body = RenderReply(SignIn(p));
            return reply;
        }
        // The version offer is no secret, and a client asking for it
        // before signing in must not be sent round the sign-in loop.
        if (act == "gq_check_update") {
            ReplyNode auth = AuthEnvelope();
            auth.Add(VersionElement(fConfig.Offer));
            reply.Body = RenderReply(auth);
            return reply;
        }
        // Only these commands go on to a session check; anything else is answered as unknown
        // before PID is looked at.
        static const char* const kCommands[] = {"gq_client", "gq_download", "gq_reg",  "gq_pat", "gq_inv",
                                                "gq_rec",    "gi_regown",   "gd_reg",  "gi_pat", "gu_pat",
                                                "gd_pat",    "gu_reg",      "gu_dis",  "gd_rec"};
        bool known = false;
        for (const char* c : kCommands) known = known || act == c;
        if (!known) {
            reply.Body = RenderReply(AuthEnvelope(kInfoUnknownCommand));
            return reply;
        }
        // An unknown or empty PID yields no session, and the client is told its PID is wrong.
        auto session = fSessions.Touch(p.GetOr("PID", ""));
        if (!session) {
            if (act == "gq_download") {
                // A download's body becomes the client's file: refuse without one.
                reply.HttpStatus = 403;
                return reply;
            }
            reply.Body = RenderReply(AuthEnvelope(kInfoPidWrong));
            return reply;
        }
        if (act == "gq_download") {
            try {
                // Download errors are caught here so the outer handler cannot add a body to a
                // download reply.
                return Download(p, *session);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "corvena-server: download failed: %s\n", e.what());
                reply.HttpStatus = 500; // and no body: it would become the client's file
                return reply;
            }
        }
        // Only the two expected refusals become info texts; any other exception reaches the outer
        // handler.
        try {
            reply.Body = RenderReply(Run(act, p, *session));
        } catch (const BadParameter& e) {
            reply.Body = RenderReply(AuthEnvelope(std::string(kInfoBadRequest) + ": " + e.what()));
        } catch (const CommandRejected& e) {
            reply.Body = RenderReply(AuthEnvelope(std::string(kInfoRejectedPrefix) + e.what()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvena-server: request failed: %s\n", e.what());
        // The reply is reset so that no partial status or body from before the failure is sent.
        reply = CommandReply{};
        reply.HttpStatus = 500;
        reply.Body = RenderReply(AuthEnvelope(kInfoInternal));
    }
    return reply;
}

} // namespace corvena::devserver
