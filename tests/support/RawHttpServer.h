// A plain HTTP listener on a free port of 127.0.0.1 that keeps the raw bytes of each request
// (header block as sent, body) and answers with a fixed response. For checks of what goes on
// the wire that a full HTTP server would normalise away (an empty header, header spelling).
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel::test {

class RawHttpServer {
 public:
  // aResponse: the whole answer, status line included.
  explicit RawHttpServer(std::string aResponse =
                             "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n"
                             "Connection: close\r\n\r\n<a/>");
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int Port() const { return FPort; }
  // The requests received so far, each its header block and body.
  std::vector<std::string> Requests();

 private:
  void Serve();
  std::string FResponse;
  int FListen = -1;
  int FPort = 0;
  std::thread FThread;
  std::mutex FMutex;
  std::vector<std::string> FRequests;
  bool FStop = false;
};

}  // namespace kel::test
