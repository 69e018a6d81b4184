#include "toolkit/testing/loopback_http_server.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace toolkit::testing {

namespace {

// Header names compare without regard to case. The sizes are compared first so std::equal cannot
// run past the end of b, and the casts keep bytes above 127 from reaching tolower as negative
// values, which is undefined.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// ---- certificates

struct KeyFree {
  // These deleters tie OpenSSL objects to unique_ptr, so an exception from tlsFailure part way
  // through still frees them.
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void tlsFailure(const char* what) { throw std::runtime_error(std::string("test certificates: ") + what); }

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) tlsFailure("no key");
  return key;
}

// The context names issuer and subject because values such as "hash" and "keyid" are computed from
// those certificates.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) tlsFailure("bad extension");
  // X509_add_ext stores a copy (-1 appends it), so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed: signer is then the certificate itself. The
// public key and names are set before the extensions, since "hash" digests the key, and signing
// comes last because the signature covers all the rest.
Cert newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca) {
  Cert cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates a clock that is slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (ca) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients match the address they connect to against these entries, so the IP needs its own
    // entry beside the DNS name.
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Copies the issuer's subject key identifier, so the authority must have been given one, as
    // the ca branch does.
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) tlsFailure("cannot sign");
  return cert;
}

std::string pemOf(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied into the string before the BIO is
  // freed on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOf(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher and no password: the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// ---- scripted answers

struct Route {
  std::vector<ScriptedResponse> sequence;
  // Grows with each request and is not capped here; serve() limits the index it takes from it.
  std::size_t next = 0;
  // When set, it is used instead of the sequence.
  LoopbackHttpServer::Handler handler;
};

}  // namespace

TestCertificates makeTestCertificates() {
  // Shared by all calls in the process, so no two certificates made here have the same serial
  // number.
  static std::atomic<long> serial{1};
  Key caKey = newKey();
  Cert ca = newCertificate(caKey.get(), "Loopback Test Authority", nullptr, caKey.get(), serial++, true);
  Key serverKey = newKey();
  Cert server = newCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), serial++, false);
  return {pemOf(ca.get()), {pemOf(server.get()), pemOf(serverKey.get())}};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

// With repeated headers the first match wins. An empty result may also be a header with an empty
// value; hasHeader() tells the two apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (sameName(k, name)) return v;
  }
  return {};
}

// Server threads hold this pointer in their callbacks, so the object must outlive them; the
// destructor joins before it is released. The port and tls fields need no lock because they are
// set before the listening thread starts.
struct LoopbackHttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::vector<RecordedRequest> log;
  // Not reset by clearRequests(), so it can exceed the size of the log.
  std::size_t answered = 0;
  std::map<std::pair<std::string, std::string>, Route> routes;

  // Waits for `d` unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return true;
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, true when stopping, hence the negation. The mutex is
    // released while waiting, so other requests go on meanwhile.
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    for (const auto& [k, v] : req.headers) {
      // httplib adds these entries to the headers itself; they describe the connection.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }

    // Bodies go out exactly as scripted: never compressed, whatever the client accepts.
    // (The request object is httplib's own, not const.)
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

    std::optional<ScriptedResponse> scripted;
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Logged before any delay and before the route lookup, so a waiting test sees a request that
      // is still unanswered, and unrouted requests count too.
      log.push_back(r);
      auto it = routes.find({req.method, req.path});
      if (it != routes.end()) {
        Route& route = it->second;
        if (route.handler) {
          // Copied so it can run after the lock is released: a handler may then call route() or
          // requests() without deadlock, and replacing the route meanwhile does not destroy it.
          handler = route.handler;
        } else if (!route.sequence.empty()) {
          // Stays on the last response: with two responses, next values 0, 1, 2 pick indices 0, 1,
          // 1. The check above keeps size() - 1 from wrapping on an empty sequence, which ends in
          // the 404 below.
          scripted = route.sequence[std::min(route.next, route.sequence.size() - 1)];
          ++route.next;
        }
      }
    }
    changed.notify_all();
    if (handler) scripted = handler(r);
    if (!scripted) {
      res.status = 404;
      res.set_content(R"({"error":"no route"})", "application/json");
      return;
    }
    answer(*scripted, res);
  }

  void answer(const ScriptedResponse& s, httplib::Response& res) {
    if (!pause(s.delay)) {
      res.status = 503;
      return;
    }
    res.status = s.status;
    for (const auto& [k, v] : s.headers) res.set_header(k, v);
    // The providers below run after this method has returned and the scripted response is gone, so
    // they share ownership of a copy of the body.
    auto body = std::make_shared<std::string>(s.body);
    // A cut-off takes precedence over chunking when both are set.
    if (s.cutOffAfter) {
      const std::size_t keep = std::min(*s.cutOffAfter, body->size());
      res.set_content_provider(body->size(), s.contentType,
                               [body, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset < keep) sink.write(body->data() + offset, keep - offset);
                                 return false;  // closes the connection short of the length
                               });
    } else if (s.chunkSize > 0) {
      const std::size_t size = s.chunkSize;
      const auto pauseFor = s.chunkPause;
      res.set_chunked_content_provider(s.contentType,
                                       [this, body, size, pauseFor](std::size_t offset, httplib::DataSink& sink) {
                                         // No pause before the first piece; a stop during a later
                                         // pause ends the body unfinished.
                                         if (offset > 0 && !pause(pauseFor)) return false;
                                         // Reached with an empty body, which has no last piece to
                                         // finish on.
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         // The last piece may be shorter: 10 bytes in pieces of 4
                                         // go out as 4, 4 and 2.
                                         const std::size_t n = std::min(size, body->size() - offset);
                                         sink.write(body->data() + offset, n);
                                         // Finishing together with the last piece avoids another
                                         // call, and so another pause, after it.
                                         if (offset + n >= body->size()) sink.done();
                                         return true;
                                       });
    } else {
      res.set_content(*body, s.contentType);
    }
  }

  void start() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    // One catch-all pattern per method leaves the real matching to serve(), so routes can be added
    // or replaced while the server runs.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);
    server->set_read_timeout(std::chrono::seconds(10));
    server->set_write_timeout(std::chrono::seconds(10));
    // Seconds an idle connection is kept for a further request, holding a server thread meanwhile.
    server->set_keep_alive_timeout(2);
    // The server's logger runs once an answer has been written.
    server->set_logger([this](const httplib::Request&, const httplib::Response&) {
      {
        std::lock_guard lock(mutex);
        ++answered;
      }
      changed.notify_all();
    });
    // Binding before the thread starts means port() is valid once the constructor returns, and a
    // failure throws while there is no thread to join.
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    // The socket listens already (connections wait in its queue), but stop() only ends a
    // loop that runs: wait for it, so a server stopped at once still ends.
    thread = std::thread([this] { server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  impl_->start();
}

LoopbackHttpServer::LoopbackHttpServer(const TlsIdentity& tls) : impl_(std::make_unique<Impl>()) {
  // These BIOs read the strings in place without copying them, which is enough as parsing ends
  // within this constructor.
  Bio certBio(BIO_new_mem_buf(tls.certificatePem.data(), static_cast<int>(tls.certificatePem.size())));
  Bio keyBio(BIO_new_mem_buf(tls.privateKeyPem.data(), static_cast<int>(tls.privateKeyPem.size())));
  Cert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key) throw std::runtime_error("loopback server: unreadable certificate or key");
  // The TLS context takes its own references to both, so they can be released here.
  auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server->is_valid()) throw std::runtime_error("loopback server: TLS set-up failed");
  impl_->server = std::move(server);
  impl_->tls = true;
  impl_->start();
}

// The order matters: the flag and the wake-up end pending delays first, then stop() ends the
// listening loop, and the join waits for it. Without the flag the join would sit out every
// scripted delay.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackHttpServer::port() const { return impl_->port; }

std::string LoopbackHttpServer::baseUrl() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void LoopbackHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Replaces the whole entry, so a sequence set earlier is forgotten along with its position.
  impl_->routes[{method, path}] = Route{{}, 0, std::move(handler)};
}

void LoopbackHttpServer::route(const std::string& method, const std::string& path, ScriptedResponse response) {
  // A sequence of one repeats its only response for every request.
  routeSequence(method, path, {std::move(response)});
}

void LoopbackHttpServer::routeSequence(const std::string& method, const std::string& path,
                                       std::vector<ScriptedResponse> responses) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = Route{std::move(responses), 0, {}};
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy made under the lock, so the caller can read it while new requests arrive.
  return impl_->log;
}

std::size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

// Counts every method on that path, and only requests since the last clearRequests().
std::size_t LoopbackHttpServer::requestCount(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(
      std::count_if(impl_->log.begin(), impl_->log.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

// The count is a total for the current log, not the number arriving after the call, so it returns
// at once if enough are already there.
bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

std::size_t LoopbackHttpServer::answerCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->answered;
}

bool LoopbackHttpServer::waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->answered >= count; });
}

void LoopbackHttpServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  // Routes, sequence positions and the answer count stay as they are.
  impl_->log.clear();
}

}  // namespace toolkit::testing
