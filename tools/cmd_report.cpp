// corvena-tool report: the printed ECG report of a recording as a PDF file,
// without a window or a printer (built only with the desktop client).
#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "analysis/BeatDetection.h"
#include "client/cvcClient.h"
#include "config/DataRoot.h"
#include "config/cvcConfig.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "report/PrintPreview.h"
#include "tools/ArgParser.h"
#include "tools/ToolCommand.h"
#include "util/cvError.h"

namespace corvena::tool {

namespace {

double Choice(const ArgParser& aArgs, const std::string& aName, double aDefault, std::initializer_list<double> aAllowed,
              const std::string& aAllowedText) {
    const auto text = aArgs.Value(aName);
    if (!text) return aDefault;
    const double v = aArgs.Number(aName, aDefault);
    for (double a : aAllowed)
        if (v == a) return v;
    throw UsageError{"--" + aName + " must be one of " + aAllowedText + ", not " + *text};
}

// Fonts and the PDF writer need a GUI application object; without a
// display it runs on the offscreen platform.
std::unique_ptr<QApplication> MakeApplication() {
    auto unset = [](const char* aName) {
        const char* v = std::getenv(aName);
        return v == nullptr || *v == '\0';
    };
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "corvena-tool";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// The record with that ID (or record number) in any clinic of the local
// database; its clinic is kept alive in aClient.
const TRecObject* FindRecord(TcvcConfig& aConfig, const std::string& aID, std::unique_ptr<TClientObject>& aClient) {
    for (const std::string& id : aConfig.ClientIDs()) {
        auto client = std::make_unique<TClientObject>(id);
        aConfig.LoadClient(*client);
        const TRecObject* rec = client->Recs().Find(aID);
        if (!rec)
            for (const auto& r : client->Recs())
                if (r->RecNo() == aID) {
                    rec = r.get();
                    break;
                }
        if (rec) {
            aClient = std::move(client);
            return rec;
        }
    }
    return nullptr;
}

int RunReport(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {"out", "data-dir", "record", "scale", "rate"}, {});
    args.ExpectPositional(1);
    const std::string file = args.Positional()[0];
    const std::string out = args.Required("out");
    const double scale = Choice(args, "scale", 1, {0.5, 1, 2}, "0.5, 1, 2");
    const double rate = Choice(args, "rate", 25, {12.5, 25, 50}, "12.5, 25, 50");
    if (args.Has("record") != args.Has("data-dir")) throw UsageError{"--record and --data-dir go together"};

    std::unique_ptr<TcvcConfig> config;
    std::unique_ptr<TClientObject> client;
    const TRecObject* rec = nullptr;
    std::string web(TcvcConfig::kDefaultWebAddress);
    if (auto dir = args.Value("data-dir")) {
        TDataPaths paths{std::filesystem::path(*dir)};
        if (!std::filesystem::is_regular_file(paths.ClientsDB()))
            throw EcvError("no local database in " + paths.ClientsDB().string());
        config = std::make_unique<TcvcConfig>(paths);
        web = config->WebAddress();
        const std::string id = *args.Value("record");
        rec = FindRecord(*config, id, client);
        if (!rec) throw EcvError("record " + id + " is not in the local database");
    }

    // Loaded and analysed as the download does: smoothing on.
    TcvECGObject ecg;
    ecg.SetFilter(true);
    ecg.LoadFromFile(file);
    const std::string beats = BeatFileNameFor(file);
    if (std::filesystem::is_regular_file(beats))
        LoadBeatFile(beats, ecg.Beats());
    else
        CreateBeatDetector(ecg)->Execute(true);

    auto app = MakeApplication();
    WriteReportPdf(out, ecg, rec, static_cast<float>(scale), static_cast<float>(rate), web);
    return 0;
}

const RegisterCommand kReport{
    "report",
    "report FILE.cvd --out FILE.pdf [--data-dir DIR --record ID] [--scale 0.5|1|2] [--rate 12.5|25|50]",
    "writes the printed ECG report of a recording (with its record's patient and clinic) as a PDF file", RunReport};

} // namespace

} // namespace corvena::tool
