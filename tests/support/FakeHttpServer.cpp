/*
 * Runs an httplib server on a background thread. Each connection serves one request and four
 * workers handle requests. Start waits until the server is listening, and the destructor stops the
 * server before joining its thread.
 */
#include "tests/support/FakeHttpServer.h"

#include <chrono>
#include <stdexcept>

namespace corvena::test {

FakeHttpServer::FakeHttpServer() {
    fServer.set_keep_alive_max_count(1);
    fServer.new_task_queue = [] { return new httplib::ThreadPool(4); };
}

FakeHttpServer::~FakeHttpServer() {
    fServer.stop();
    if (fThread.joinable()) fThread.join();
}

void FakeHttpServer::Start() {
    fPort = fServer.bind_to_any_port("127.0.0.1");
    if (fPort <= 0) throw std::runtime_error("cannot bind a loopback port");
    fThread = std::thread([this] { fServer.listen_after_bind(); });
    while (!fServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace corvena::test
