#pragma once
#include <QString>

namespace corvena {

// The service's support address, web site and the maker line of the about
// box: kept in one place so that a rebranding touches one file.
struct TAppInfo {
    static QString ProgramName() { return QStringLiteral("Corvena client"); }
    static QString SupportEmail() { return QStringLiteral("support@corvena.example"); }
    static QString WebSite() { return QStringLiteral("https://www.corvena.example/"); }
    static QString Maker() { return QStringLiteral("Corvena remote ECG service"); }
};

} // namespace corvena
