/*
 * Maps the data root to its fixed subfolders and chooses that root. Recorder and record paths are
 * built from names the service supplies, so each name must pass IsSafePathComponent before it is
 * joined. ResolveDataRoot reads its inputs through callbacks. The second overload fills them from
 * /proc/self/exe, getenv and access, then hands over to the first.
 */
#include "config/DataRoot.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "util/cvError.h"

namespace corvena {

bool IsSafePathComponent(std::string_view aName) {
    // Rejects names that would point at the folder itself or its parent. For example, "A/B", "..",
    // or a name holding a NUL or DEL byte all return false, while "rec.cvd" passes.
    if (aName.empty() || aName == "." || aName == "..") return false;
    for (char c : aName)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    return true;
}

std::filesystem::path TDataPaths::RecorderDir(std::string_view aModel, std::string_view aRegNo) const {
    if (!IsSafePathComponent(aModel)) throw EcvError("Invalid recorder model \"" + std::string(aModel) + "\"");
    if (!IsSafePathComponent(aRegNo)) throw EcvError("Invalid recorder number \"" + std::string(aRegNo) + "\"");
    return DataDir() / std::string(aModel) / std::string(aRegNo);
}

std::filesystem::path TDataPaths::RecordFile(std::string_view aModel, std::string_view aRegNo,
                                             std::string_view aRecNo, std::string_view aExtension) const {
    std::string name = std::string(aRecNo) + std::string(aExtension);
    // The empty check is needed on its own: with aRecNo "" and ".cvd" the joined name ".cvd" is a
    // valid component by itself.
    if (aRecNo.empty() || !IsSafePathComponent(name))
        throw EcvError("Invalid record number \"" + std::string(aRecNo) + "\"");
    return RecorderDir(aModel, aRegNo) / name;
}

std::filesystem::path ResolveDataRoot(const TDataRootInputs& in) {
    // An empty --data-dir counts as not given.
    if (in.DataDir && !in.DataDir->empty()) return *in.DataDir;
    if (!in.ProgramFile.empty()) {
        std::filesystem::path dir = in.ProgramFile.parent_path();
        // A null IsWritableDir skips the portable layout, as does a program file with no parent
        // folder.
        if (!dir.empty() && in.IsWritableDir && in.IsWritableDir(dir)) return dir;
    }
    auto env = [&](const char* aName) -> std::optional<std::string> {
        if (!in.GetEnv) return std::nullopt;
        auto v = in.GetEnv(aName);
        // An empty variable counts as unset, so HOME="" falls through to the password database.
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / "corvena";
    std::string home;
    if (auto h = env("HOME")) {
        home = *h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    // Reached only when HOME is unset or empty and getpwuid gives no home folder.
    if (home.empty()) throw EcvError("Cannot find a folder for the client's data: set --data-dir or HOME");
    return std::filesystem::path(home) / ".local" / "share" / "corvena";
}

std::filesystem::path ProgramFilePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read gives an empty path, which makes ResolveDataRoot skip the portable step.
    return ec ? std::filesystem::path() : p;
}

std::filesystem::path ResolveDataRoot(const std::optional<std::filesystem::path>& aDataDir) {
    TDataRootInputs in;
    in.DataDir = aDataDir;
    in.ProgramFile = ProgramFilePath();
    in.GetEnv = [](const char* aName) -> std::optional<std::string> {
        const char* v = std::getenv(aName);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    in.IsWritableDir = [](const std::filesystem::path& aDir) {
        std::error_code ec;
        // A failing is_directory counts as false. The access call checks the real user's write
        // permission.
        return std::filesystem::is_directory(aDir, ec) && ::access(aDir.c_str(), W_OK) == 0;
    };
    return ResolveDataRoot(in);
}

} // namespace corvena
