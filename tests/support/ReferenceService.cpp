/*
 * Runs corvena-server as a child process. Start forks and execs it with its database in fFolder,
 * then reads the child's standard output through a pipe until the "listening on" line gives the
 * port. Stop sends SIGTERM and waits for the child. fPort starts at 0, so the first run takes a
 * free port and later starts reuse that port.
 */
#include "tests/support/ReferenceService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

namespace corvena::test {

ReferenceService::ReferenceService(std::string aServerPath, std::filesystem::path aFolder,
                                   std::vector<std::string> aExtraArgs)
    : fServerPath(std::move(aServerPath)), fFolder(std::move(aFolder)), fExtraArgs(std::move(aExtraArgs)) {
    std::filesystem::create_directories(fFolder);
}

ReferenceService::~ReferenceService() { Stop(); }

void ReferenceService::Start() {
    if (fPid > 0) return;
    std::vector<std::string> args = {fServerPath, "--db", (fFolder / "server.sqlite").string(), "--port",
                                     std::to_string(fPort), "--listen", "127.0.0.1"};
    for (const auto& a : fExtraArgs) {
        // The demo clinic is seeded once; a restart serves the same database.
        if (a == "--demo" && fSeeded) continue;
        args.push_back(a);
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::string log = (fFolder / "server.log").string();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A test that dies (a failed sanitizer check) takes its service along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Only standard output goes to the pipe, for the address line; standard error is appended
        // to server.log, which the start-failure message names.
        dup2(out[1], 1);
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit leaves the child without running the copied
        // process's atexit handlers.
        _exit(127);
    }
    close(out[1]);
    fPid = pid;
    // "corvena-server: listening on http://127.0.0.1:PORT/cv"
    std::string text;
    const std::regex listening("listening on http://[^:]+:([0-9]+)");
    std::smatch m;
    while (!std::regex_search(text, m, listening)) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break; // hang guard
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        // End of output, as when the child exits before printing its address, also ends the wait.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!std::regex_search(text, m, listening)) {
        // The half-started child is killed and reaped before throwing, so no process is left
        // behind.
        Stop();
        throw std::runtime_error("corvena-server did not start; see " + log);
    }
    fPort = std::stoi(m[1].str());
    // From now on, a restart leaves out "--demo".
    fSeeded = true;
}

void ReferenceService::Stop() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
    fPid = -1;
}

} // namespace corvena::test
