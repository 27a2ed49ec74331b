// TLS towards the service: certificates and host names are verified. A small
// TLS server with a certificate made for "localhost" stands in for the
// service; the client refuses it unless its authority is trusted and the
// address names the host the certificate was made for.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "service/uHTTPRIOEx.h"
#include "tests/fakeservice/FakeWire.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// A certificate for "localhost", self-signed, written as PEM to certFile.
struct TCertificate {
  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
  explicit TCertificate(const std::string& certFile) {
    Key = EVP_EC_gen("P-256");
    Cert = X509_new();
    X509_set_version(Cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(Cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(Cert), 3600);
    X509_set_pubkey(Cert, Key);
    X509_NAME* name = X509_get_subject_name(Cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(Cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, Cert, Cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost");
    X509_add_ext(Cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(Cert, Key, EVP_sha256());
    FILE* f = std::fopen(certFile.c_str(), "w");
    PEM_write_X509(f, Cert);
    std::fclose(f);
  }
  ~TCertificate() {
    X509_free(Cert);
    EVP_PKEY_free(Key);
  }
};

// Accepts TLS connections on 127.0.0.1 and answers any request with the
// sample reply of getFreeSpace.
class TTlsServer {
 public:
  explicit TTlsServer(const TCertificate& cert) {
    // A refused handshake closes the client's end while the server writes.
    std::signal(SIGPIPE, SIG_IGN);
    FCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(FCtx, cert.Cert);
    SSL_CTX_use_PrivateKey(FCtx, cert.Key);
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(FFd, 8);
    socklen_t len = sizeof a;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TTlsServer() {
    FStop = true;
    FThread.join();
    close(FFd);
    SSL_CTX_free(FCtx);
  }
  int Port() const { return FPort; }
  // Requests that arrived over an established connection.
  int Requests() const { return FRequests; }

 private:
  void Serve() {
    while (!FStop) {
      pollfd p{FFd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(FFd, nullptr, nullptr);
      if (c < 0) continue;
      SSL* ssl = SSL_new(FCtx);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        int n;
        while (request.find("</soapenv:Envelope>") == std::string::npos &&
               (n = SSL_read(ssl, buf, sizeof buf)) > 0)
          request.append(buf, static_cast<size_t>(n));
        if (!request.empty()) ++FRequests;
        std::string body = fakeservice::ReplyEnvelope("getFreeSpace", true, "42");
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(c);
    }
  }

  SSL_CTX* FCtx = nullptr;
  int FFd = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FRequests{0};
  std::thread FThread;
};

TEST(TlsVerificationTest, OnlyATrustedCertificateForTheAddressedHostIsAccepted) {
  TTempDir dir;
  std::string certFile = dir.Str() + "/localhost.pem";
  TCertificate cert(certFile);
  TTlsServer server(cert);
  std::string port = std::to_string(server.Port());

  struct {
    const char* host;
    bool trustOurCA;
    bool accepted;
    const char* why;
  } cases[] = {
      {"localhost", false, false, "the certificate's authority is not trusted"},
      {"127.0.0.1", true, false, "the certificate names another host"},
      {"localhost", true, true, "trusted authority, matching host"},
  };
  for (const auto& c : cases) {
    auto rio = std::make_shared<THTTPRIOEx>();
    rio->TEST_SetTimeouts(5000, 5000);
    if (c.trustOurCA) rio->TEST_SetCAFile(certFile);
    rio->URL = std::string("https://") + c.host + ":" + port + "/jax3/DesktopApp";
    if (c.accepted) {
      EXPECT_EQ(rio->getFreeSpace("l", "p"), 42) << c.why;
    } else {
      EXPECT_THROW(rio->getFreeSpace("l", "p"), EIdSocketError) << c.why;
    }
  }
  EXPECT_EQ(server.Requests(), 1);  // nothing was sent to a refused host
}

}  // namespace
