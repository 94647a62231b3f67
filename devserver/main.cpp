/*
 * Runs the development server. It parses the command-line options, blocks the shutdown signals and
 * builds the ServerApp. It then starts the app and waits in the main thread for a signal before
 * stopping it. Exit code 2 means bad options, 1 means an exception during setup or serving, and 0
 * otherwise.
 */
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>

#include "devserver/ServerApp.h"

using namespace corvena::devserver;

int main(int argc, char** argv) {
    ServerOptions options;
    try {
        options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const OptionError& e) {
        std::cerr << "corvena-server: " << e.what() << "\n" << ServerUsage();
        return 2;
    }
    if (options.Help) {
        std::cout << ServerUsage();
        return 0;
    }
    // Signals are taken by one waiting thread, so the HTTP threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The mask is set before ServerApp exists, so every thread it starts inherits it and only
    // sigwait receives these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Ignored so that a write to a closed connection fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        ServerApp app(options, [](const std::string& aLine) { std::cerr << "corvena-server: " << aLine << "\n"; });
        if (options.NoServe) return 0;
        int port = app.Start();
        std::cout << "corvena-server: listening on http://" << options.Listen << ":" << port << "/cv" << std::endl;
        int sig = 0;
        sigwait(&signals, &sig);
        app.Stop();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "corvena-server: " << e.what() << "\n";
        return 1;
    }
}
