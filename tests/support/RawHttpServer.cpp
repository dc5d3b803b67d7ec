/*
 * Accepts one connection at a time on a background thread, records the bytes it sent and writes
 * the same response back to each. The constructor has the socket listening before the thread
 * starts, so a client may connect as soon as the object exists. FMutex guards FStop and FRequests,
 * which the thread shares with the destructor and Requests().
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace kel::test {

RawHttpServer::RawHttpServer(std::string aResponse) : FResponse(std::move(aResponse)) {
  FListen = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads the choice back into a.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(FListen, 8) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  FPort = ntohs(a.sin_port);
  FThread = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  {
    std::lock_guard<std::mutex> g(FMutex);
    FStop = true;
  }
  // The thread has to end before the socket closes, since Serve still polls and accepts on it.
  FThread.join();
  close(FListen);
}

std::vector<std::string> RawHttpServer::Requests() {
  std::lock_guard<std::mutex> g(FMutex);
  return FRequests;
}

void RawHttpServer::Serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(FMutex);
      if (FStop) return;
    }
    pollfd p{FListen, POLLIN, 0};
    // The 20 ms limit brings the loop back to the FStop check, so the join does not wait for a
    // client.
    if (poll(&p, 1, 20) <= 0) continue;
    const int c = accept(FListen, nullptr, nullptr);
    if (c < 0) continue;
    std::string got;
    char buf[65536];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || got.size() < need) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      const auto end = got.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        const auto cl = got.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) length = std::strtoul(got.c_str() + cl + 16, nullptr, 10);
        // The full request size: a blank line found at offset 100 with a Content-Length of 5 gives
        // 100 + 4 + 5 = 109 bytes.
        need = end + 4 + length;
      }
    }
    {
      std::lock_guard<std::mutex> g(FMutex);
      FRequests.push_back(got);
    }
    (void)!write(c, FResponse.data(), FResponse.size());
    close(c);
  }
}

}  // namespace kel::test
