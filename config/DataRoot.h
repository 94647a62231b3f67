#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvena {

// Everything the client keeps lies below one folder, the data root:
//   config/config.xml, Data/ClientsDB.xmmf, Data/<Model>/<RegNo>/<RecNo>.cvd,
//   language/, Update/.
class TDataPaths {
public:
    explicit TDataPaths(std::filesystem::path aRoot) : fRoot(std::move(aRoot)) {}

    const std::filesystem::path& Root() const { return fRoot; }
    std::filesystem::path ConfigDir() const { return fRoot / "config"; }
    std::filesystem::path ConfigFile() const { return ConfigDir() / "config.xml"; }
    std::filesystem::path DataDir() const { return fRoot / "Data"; }
    std::filesystem::path ClientsDB() const { return DataDir() / "ClientsDB.xmmf"; }
    std::filesystem::path LanguageDir() const { return fRoot / "language"; }
    std::filesystem::path UpdateDir() const { return fRoot / "Update"; }

    // Data/<Model>/<RegNo>/ of a recorder. The model and the serial number
    // come from the service, so each must be one plain folder name: anything
    // that could leave the Data folder ("..", a slash, a backslash, a NUL,
    // an empty name) throws EcvError instead of naming a path.
    std::filesystem::path RecorderDir(std::string_view aModel, std::string_view aRegNo) const;
    // Data/<Model>/<RegNo>/<RecNo><aExtension>, e.g. ".cvd" or ".HDP".
    std::filesystem::path RecordFile(std::string_view aModel, std::string_view aRegNo, std::string_view aRecNo,
                                     std::string_view aExtension) const;

private:
    std::filesystem::path fRoot;
};

// True when aName can be used as one folder or file name below the data root.
bool IsSafePathComponent(std::string_view aName);

// What the resolution looks at, so that tests can supply their own.
struct TDataRootInputs {
    std::optional<std::filesystem::path> DataDir; // --data-dir
    std::filesystem::path ProgramFile;           // the running executable
    std::function<std::optional<std::string>(const char*)> GetEnv;
    std::function<bool(const std::filesystem::path&)> IsWritableDir;
};

// --data-dir when given; else the folder of the program file when it is
// writable (the portable layout); else $XDG_DATA_HOME/corvena, or
// ~/.local/share/corvena when XDG_DATA_HOME is unset or not absolute.
std::filesystem::path ResolveDataRoot(const TDataRootInputs& aInputs);
// The same with the real program file, environment and file system.
std::filesystem::path ResolveDataRoot(const std::optional<std::filesystem::path>& aDataDir);

// The running program file (/proc/self/exe), empty when unknown.
std::filesystem::path ProgramFilePath();

} // namespace corvena
