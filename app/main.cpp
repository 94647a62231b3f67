// corvena-client: parses the command line and builds the main window.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/MainForm.h"
#include "app/CVcMain.h"
#include "config/DataRoot.h"
#include "server/cvcVersion.h"

namespace {

// Printed to stdout for --help, and to stderr after an unknown argument or a missing value.
const char* kUsage =
    "Usage: corvena-client [--data-dir DIR] [--server URL] [--open FILE.cvd] [--version] [--help]\n"
    "\n"
    "  --data-dir DIR   keep the configuration, the database and the recordings below DIR\n"
    "  --server URL     the service's address, e.g. http://127.0.0.1:8080 (remembered)\n"
    "  --open FILE.cvd  show a recording from disk without signing in\n"
    "  --version        print the program's version\n"
    "  --help           print this text\n"
    "\n"
    "CORVENA_DEMO_LOGIN and CORVENA_DEMO_PASSWORD, when set, fill the sign-in\n"
    "dialog on a computer that has no login yet (./run.sh sets them for its demo service).\n";

// Each option stays empty unless given; when one is repeated, the last value wins.
struct TOptions {
    std::optional<std::string> DataDir, Server, Open;
};

} // namespace

int main(int argc, char** argv) {
    TOptions opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and advances i past it, so the loop does
        // not parse it again; "--server" given last prints an error and exits with status 2.
        auto value = [&](std::optional<std::string>& aOut) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvena-client: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            aOut = argv[++i];
        };
        // All arguments are parsed before QApplication is constructed, so --help and --version
        // return without creating it.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("corvena-client %s\n", corvena::ProgramVersionText().c_str());
            return 0;
        } else if (a == "--data-dir") {
            value(opt.DataDir);
        } else if (a == "--server") {
            value(opt.Server);
        } else if (a == "--open") {
            value(opt.Open);
        } else {
            std::fprintf(stderr, "corvena-client: unknown argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("corvena-client");
    QApplication::setApplicationVersion(QString::fromStdString(corvena::ProgramVersionText()));

    // Without --data-dir, ResolveDataRoot receives nullopt and chooses the root itself.
    std::optional<std::filesystem::path> dataDir;
    if (opt.DataDir) dataDir = std::filesystem::path(*opt.DataDir);
    corvena::TDataPaths paths(corvena::ResolveDataRoot(dataDir));

    corvena::TCVClientMainForm window(paths);
    // An exception from SetServiceUrl ends the program with status 2, the same status as a bad
    // command line.
    if (opt.Server) {
        try {
            window.Manager().SetServiceUrl(*opt.Server);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "corvena-client: %s\n", e.what());
            return 2;
        }
    }
    // The suggestion is made only for a non-empty login; the password is passed even when it is
    // empty.
    QString demoLogin = qEnvironmentVariable("CORVENA_DEMO_LOGIN");
    if (!demoLogin.isEmpty()) window.Manager().SetSuggestedLogin(demoLogin, qEnvironmentVariable("CORVENA_DEMO_PASSWORD"));
    // Without a window manager "maximised" means nothing: the window takes the screen itself.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    bool keepRunning = true;
    // With --open, Start's result is ignored and only a failed OpenRecording ends the program,
    // with status 1.
    if (opt.Open) {
        window.Start(false);
        if (!window.OpenRecording(*opt.Open)) return 1;
    } else {
        keepRunning = window.Start(true);
    }
    // A false Start(true) ends the program with status 0 without entering the event loop.
    if (!keepRunning) return 0;
    return app.exec();
}
