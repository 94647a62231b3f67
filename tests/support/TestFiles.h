#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "ecg/EcgSynth.h"

namespace corvena::test {

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return fPath; }
    std::filesystem::path File(const std::string& aName) const { return fPath / aName; }

private:
    std::filesystem::path fPath;
};

// Writes SynthesizeEcg(aOptions) as a ".cvd" file and returns the generated
// recording (samples and true beats) for the test to compare against.
SynthRecording WriteSynthRecording(const std::filesystem::path& aFile, const SynthOptions& aOptions = {});

void WriteTextFile(const std::filesystem::path& aFile, const std::string& aText);
void WriteBinaryFile(const std::filesystem::path& aFile, const std::vector<uint8_t>& aBytes);
std::string ReadTextFile(const std::filesystem::path& aFile);

// Runs a program with arguments (no shell), capturing its output.
struct CommandResult {
    int ExitCode = -1;
    std::string Stdout;
    std::string Stderr;
};
CommandResult RunCommand(const std::vector<std::string>& aArgv);

// Runs a shell command line with standard error joined to standard output,
// as a user sees it.
struct ShellResult {
    int Status = -1;
    std::string Output;
};
ShellResult RunShell(const std::string& aCommandLine);

#ifdef CORVENA_TOOL_PATH
// "corvena-tool ARGS", the arguments given as one shell line.
inline ShellResult RunTool(const std::string& aArgs) { return RunShell(std::string(CORVENA_TOOL_PATH) + " " + aArgs); }
#endif

} // namespace corvena::test
