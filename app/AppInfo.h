#pragma once
#include <QString>

namespace corvena {

// The service's support address and the maker line of the about box, kept
// in one place (the web address is a setting: config WebAddress).
struct TAppInfo {
    static QString ProgramName() { return QStringLiteral("Corvena client"); }
    static QString SupportEmail() { return QStringLiteral("support@corvena.example"); }
    static QString Maker() { return QStringLiteral("Corvena remote ECG service"); }
};

} // namespace corvena
