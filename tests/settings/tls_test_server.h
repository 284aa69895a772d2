#pragma once
// A TLS test server on 127.0.0.1 for the update client: a test CA and certificates made with
// the openssl command in a fresh folder, and tls_test_server.py serving them on free ports.
// The client reaches it as "updates.test" through a connect-to mapping, so the name, SNI and
// certificate checks are the real ones and nothing leaves the loopback address.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/https_json_client.h"
#include "settings/temp_folder.h"

#ifndef VORLEX_TLS_TEST_SERVER
#error "VORLEX_TLS_TEST_SERVER names the server script"
#endif

namespace vorlex {

// Runs a program with an argument vector (no shell), its output discarded; true on exit 0.
inline bool RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A TCP port on 127.0.0.1 that nobody listens on (bound, then closed).
inline int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A socket on 127.0.0.1 that listens but never accepts: the TCP connection comes up, the TLS
// handshake never does.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TlsTestServer {
 public:
  enum Listener { kGood = 0, kWrongName = 1, kUntrusted = 2, kStalling = 3 };

  TlsTestServer() {
    if (folder_.path().empty() || !MakeCertificates()) {
      error_ = "could not make the test certificates with openssl";
      return;
    }
    Start();
  }
  ~TlsTestServer() {
    if (stdinFd_ >= 0) close(stdinFd_);  // the server ends at the end of its input
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        usleep(10000);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Empty when the server runs.
  const std::string& error() const { return error_; }
  int port(Listener listener) const { return ports_[listener]; }
  std::string caFile() const { return (folder_.path() / "ca.pem").string(); }

  // Client options that reach port as "updates.test", trusting only the test CA, with short
  // time-outs so that failures come quickly.
  HttpsJsonClientOptions Options(int port) const {
    HttpsJsonClientOptions options;
    options.host = "updates.test";
    options.testConnectTo = "updates.test:443:127.0.0.1:" + std::to_string(port);
    options.testCAFile = caFile();
    options.connectTimeoutMs = 2000;
    options.idleTimeoutMs = 1000;
    options.overallTimeoutMs = 5000;
    return options;
  }

  // The requests the server has read so far, oldest first.
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> requests;
    std::ifstream in(folder_.path() / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      try {
        requests.push_back(nlohmann::json::parse(line));
      } catch (...) {
        break;  // a line still being written
      }
    }
    return requests;
  }

 private:
  bool OpenSSL(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    return RunProgram(args);
  }
  std::string File(const char* name) const { return (folder_.path() / name).string(); }

  // A certificate for subjectAltName DNS:name, signed by the CA or by itself.
  bool MakeLeaf(const std::string& stem, const std::string& name, bool selfSigned) {
    const std::string ext = File((stem + ".ext").c_str());
    std::ofstream(ext) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                          "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:"
                       << name << "\n";
    if (selfSigned) {
      return OpenSSL({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", File((stem + ".key").c_str()), "-out",
                      File((stem + ".pem").c_str()), "-days", "2", "-subj", "/CN=" + name,
                      "-addext", "subjectAltName=DNS:" + name});
    }
    return OpenSSL({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", File((stem + ".key").c_str()), "-out", File((stem + ".csr").c_str()),
                    "-subj", "/CN=" + name}) &&
           OpenSSL({"x509", "-req", "-in", File((stem + ".csr").c_str()), "-CA", File("ca.pem"),
                    "-CAkey", File("ca.key"), "-CAcreateserial", "-out",
                    File((stem + ".pem").c_str()), "-days", "2", "-extfile", ext});
  }

  bool MakeCertificates() {
    return OpenSSL({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", File("ca.key"), "-out", File("ca.pem"), "-days", "2",
                    "-subj", "/CN=Vorlex Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           MakeLeaf("server", "updates.test", false) && MakeLeaf("wrong", "other.test", false) &&
           MakeLeaf("untrusted", "updates.test", true);
  }

  void Start() {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    const std::string script = VORLEX_TLS_TEST_SERVER;
    const std::string folder = folder_.path().string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      execlp("python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    stdinFd_ = input[1];
    if (pid_ < 0) {
      close(output[0]);
      error_ = "fork failed";
      return;
    }
    // The ports line, within ten seconds.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{output[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(output[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(output[0]);
    std::istringstream ports(line);
    for (int& port : ports_) ports >> port;
    if (!ports || ports_[3] <= 0) error_ = "the TLS test server did not start: " + line;
  }

  TempFolder folder_;
  std::string error_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int ports_[4] = {0, 0, 0, 0};
};

}  // namespace vorlex
