// The real corvena-client program as a person starts it: its command line
// answers without a display, and under a virtual X display (Xvfb, skipped
// when missing) it opens its window over the whole screen on a recording and
// quits cleanly through File > Exit, leaving no configuration behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestFiles.h"

using namespace corvena;

#ifdef CORVENA_CLIENT_PATH

namespace {

TEST(ClientBinary, CommandLineAnswersWithoutADisplay) {
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
    };
    const Case cases[] = {
        {{"--version"}, 0, "corvena-client "},
        {{"--help"}, 0, "--open FILE.cvd"},
        {{"--bogus"}, 2, "unknown argument --bogus"},
        {{"--data-dir"}, 2, "--data-dir needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{CORVENA_CLIENT_PATH};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        auto r = test::RunCommand(argv);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args[0];
        EXPECT_NE((r.Stdout + r.Stderr).find(c.Says), std::string::npos) << c.Args[0] << ": " << r.Stdout << r.Stderr;
    }
}

bool HaveProgram(const std::string& aName) {
    return test::RunShell("command -v " + aName + " >/dev/null 2>&1").Status == 0;
}

// Xvfb on a display number it picks itself; stopped when destroyed. Two
// servers started at the same moment (tests of other builds on the machine)
// may pick the same number and one of them gives up: a display that does
// not answer is dropped and another one started.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (int attempt = 0; attempt < 5 && fDisplay.empty(); ++attempt) {
            Start();
            if (fDisplay.empty()) continue;
            bool answers = false;
            for (int i = 0; i < 100 && !answers; ++i) {
                answers = test::RunShell("DISPLAY=" + fDisplay + " xdotool getdisplaygeometry >/dev/null 2>&1").Status == 0;
                if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!answers) Stop();
        }
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Display() const { return fDisplay; }

private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        fPid = fork();
        if (fPid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0) fDisplay = ":" + std::string(buf, static_cast<std::size_t>(n - (buf[n - 1] == '\n')));
    }
    void Stop() {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            waitpid(fPid, nullptr, 0);
        }
        fPid = -1;
        fDisplay.clear();
    }

private:
    pid_t fPid = -1;
    std::string fDisplay;
};

TEST(ClientBinary, OpensItsWindowOnARecordingAndQuitsThroughTheMenu) {
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    VirtualDisplay x;
    ASSERT_FALSE(x.Display().empty());
    test::TempDir dir;
    test::WriteSynthRecording(dir.File("look.cvd"));
    std::string env = "export DISPLAY=" + x.Display() + "; ";

    // Under the address sanitizer: the system's D-Bus library, which Qt's X11
    // platform loads, keeps a buffer to the end; that is not ours to report.
    test::WriteTextFile(dir.File("lsan.supp"), "leak:libdbus-1.so\n");
    std::string lsan = "suppressions=" + dir.File("lsan.supp").string();

    pid_t client = fork();
    if (client == 0) {
        setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        setenv("DISPLAY", x.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        std::string data = dir.File("data").string(), file = dir.File("look.cvd").string();
        int err = open(dir.File("client.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execl(CORVENA_CLIENT_PATH, CORVENA_CLIENT_PATH, "--data-dir", data.c_str(), "--open", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(client, 0);
    // Whatever fails below, the client does not outlive the test.
    struct Reaper {
        pid_t Pid;
        bool Done = false;
        ~Reaper() {
            if (!Done) {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
            }
        }
    } reaper{client};
    // The main window appears under its title (a loaded machine may take a while).
    std::string window;
    for (int i = 0; i < 600 && window.empty(); ++i) {
        auto r = test::RunShell(env + "xdotool search --name '^Corvena client$' 2>/dev/null | head -n 1");
        if (!r.Output.empty() && r.Output != "\n") window = r.Output.substr(0, r.Output.find('\n'));
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window.empty()) {
        int status = 0;
        const bool ended = waitpid(client, &status, WNOHANG) == client;
        if (ended) reaper.Done = true;
        FAIL() << "no window; the client " << (ended ? "ended with status " + std::to_string(status) : "still runs")
               << "; it wrote: " << test::ReadTextFile(dir.File("client.err"));
    }
    auto geometry = test::RunShell(env + "xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.Output.find("1280x"), std::string::npos) << geometry.Output; // the whole screen's width

    // File > Exit from the keyboard. On a loaded machine the menu may open
    // after the second key has gone by: close whatever is open and try again.
    int status = -1;
    for (int attempt = 0; attempt < 5 && status == -1; ++attempt) {
        test::RunShell(env + "xdotool key Escape; xdotool windowfocus --sync " + window +
                       " && xdotool key alt+f && sleep " + std::to_string(0.3 + attempt * 0.5) + " && xdotool key e");
        for (int i = 0; i < 100; ++i) {
            if (waitpid(client, &status, WNOHANG) == client) {
                reaper.Done = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            status = -1;
        }
    }
    ASSERT_NE(status, -1) << "the client did not quit";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "; the client wrote: "
                                   << test::ReadTextFile(dir.File("client.err"));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the client wrote: " << test::ReadTextFile(dir.File("client.err"));
    // Only looked at a file: no configuration, so the next start still asks for a sign-in.
    EXPECT_FALSE(std::filesystem::exists(dir.File("data") / "config" / "config.xml"));
}

} // namespace

#endif
