/*
 * File and process helpers for tests. TempDir makes a uniquely named folder and deletes it when
 * destroyed. The file helpers read and write whole files as raw bytes and throw runtime_error on
 * failure. RunCommand starts a program without a shell and captures its two outputs through files
 * in its own TempDir; RunShell goes through the shell and merges them.
 */
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ecg/CvdWriter.h"

// The process environment, passed to posix_spawn so the child inherits it.
extern char** environ;

namespace corvena::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvena-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so afterwards pattern holds the created
    // folder's path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    fPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload drops any error, so this destructor never throws.
    std::filesystem::remove_all(fPath, ec);
}

SynthRecording WriteSynthRecording(const std::filesystem::path& aFile, const SynthOptions& aOptions) {
    SynthRecording rec = SynthesizeEcg(aOptions);
    WriteCvdFile(aFile, rec.Header, rec.Frames);
    return rec;
}

void WriteTextFile(const std::filesystem::path& aFile, const std::string& aText) {
    std::ofstream f(aFile, std::ios::binary);
    f << aText;
    // The stream state is checked only after writing, so a failure to open or to write both throw
    // here.
    if (!f) throw std::runtime_error("cannot write " + aFile.string());
}

void WriteBinaryFile(const std::filesystem::path& aFile, const std::vector<uint8_t>& aBytes) {
    std::ofstream f(aFile, std::ios::binary);
    f.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
    if (!f) throw std::runtime_error("cannot write " + aFile.string());
}

std::string ReadTextFile(const std::filesystem::path& aFile) {
    std::ifstream f(aFile, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + aFile.string());
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

CommandResult RunCommand(const std::vector<std::string>& aArgv) {
    if (aArgv.empty()) throw std::runtime_error("no command");
    TempDir dir;
    const std::string out = dir.File("stdout").string(), err = dir.File("stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files rather than pipes, so a chatty child cannot block on a full pipe while
    // the parent waits.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + aArgv[0]);
    int status = 0;
    // An interrupted wait is retried; any other failure to reap the child throws.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("lost " + aArgv[0]);
    CommandResult r;
    // A child killed by a signal reports -1.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Stdout = ReadTextFile(out);
    r.Stderr = ReadTextFile(err);
    return r;
}

ShellResult RunShell(const std::string& aCommandLine) {
    ShellResult r;
    FILE* p = ::popen((aCommandLine + " 2>&1").c_str(), "r");
    // If the shell cannot be started, the result keeps Status -1 and empty output.
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Output.append(buf, n);
    const int status = ::pclose(p);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace corvena::test
