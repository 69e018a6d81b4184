/*
 * Exercises the scripted server over real loopback connections with httplib clients. Each test
 * starts its own server on a free port, sets up routes, sends requests and then checks both what
 * the client received and what the server recorded. Where the server's bookkeeping may lag behind
 * the client, the tests wait for a count before checking it. The TLS test checks trust from both
 * sides, with the right authority and with a different one.
 */
#include "toolkit/testing/loopback_http_server.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <gtest/gtest.h>

namespace toolkit::testing {
namespace {

using namespace std::chrono_literals;

// The five-second read limit makes a missing answer fail the test instead of holding it up.
httplib::Client clientOf(const LoopbackHttpServer& server) {
  httplib::Client c("127.0.0.1", server.port());
  c.set_read_timeout(5, 0);
  return c;
}

TEST(LoopbackHttpServer, RecordsRequestsAndAnswersScriptedRoutes) {
  LoopbackHttpServer server;
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
  server.route("POST", "/api/functions/f",
               ScriptedResponse{.status = 201, .headers = {{"X-Answer", "42"}}, .body = R"({"result":1})"});
  auto client = clientOf(server);
  // The query is not part of the route, so this still matches; the log keeps it in target only.
  auto res = client.Post("/api/functions/f?x=1", httplib::Headers{{"X-Custom", "v"}}, R"({"a":1})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"({"result":1})");
  EXPECT_EQ(res->get_header_value("X-Answer"), "42");

  auto missing = client.Get("/nowhere");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/functions/f");
  EXPECT_EQ(log[0].target, "/api/functions/f?x=1");
  EXPECT_EQ(log[0].body, R"({"a":1})");
  // Looked up in lower case on purpose, to check that case is ignored.
  EXPECT_EQ(log[0].header("x-custom"), "v");
  EXPECT_TRUE(log[0].hasHeader("Content-Type"));
  EXPECT_FALSE(log[0].hasHeader("REMOTE_ADDR"));
  EXPECT_EQ(server.requestCount("/api/functions/f"), 1u);
  EXPECT_EQ(server.requestCount("/nowhere"), 1u);
  server.clearRequests();
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(LoopbackHttpServer, SequencesRepeatTheirLastAnswerAndHandlersSeeTheRequest) {
  LoopbackHttpServer server;
  // Two responses for three requests: the third must repeat the 200.
  server.routeSequence("GET", "/s", {{.status = 500}, {.status = 200, .body = "ok"}});
  server.route("POST", "/echo", [](const RecordedRequest& r) { return ScriptedResponse{.body = r.body + "!"}; });
  auto client = clientOf(server);
  EXPECT_EQ(client.Get("/s")->status, 500);
  EXPECT_EQ(client.Get("/s")->status, 200);
  EXPECT_EQ(client.Get("/s")->body, "ok");
  EXPECT_EQ(client.Post("/echo", "hi", "text/plain")->body, "hi!");
  // Three requests to /s and one to /echo make four. The wait is needed because an answer may be
  // counted just after the client has read it.
  EXPECT_TRUE(server.waitForAnswers(4));
  EXPECT_EQ(server.answerCount(), 4u);
}

TEST(LoopbackHttpServer, ChunkedBodiesArriveWholeAndCutOffBodiesFail) {
  LoopbackHttpServer server;
  const std::string body(10000, 'x');
  // Ten pieces of 1000 bytes with nine pauses between them.
  server.route("GET", "/chunked", ScriptedResponse{.body = body, .chunkSize = 1000, .chunkPause = 1ms});
  server.route("GET", "/cut", ScriptedResponse{.body = body, .cutOffAfter = 100});
  auto client = clientOf(server);
  auto chunked = client.Get("/chunked");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, body);
  EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked");

  std::string received;
  auto cut = client.Get("/cut", [&](const char* data, size_t n) {
    received.append(data, n);
    return true;
  });
  EXPECT_FALSE(cut);  // the connection closed before the announced length
  // An upper bound, as the amount delivered before the failure is noticed may be smaller.
  EXPECT_LE(received.size(), 100u);
}

TEST(LoopbackHttpServer, DelaysHoldTheAnswerAndEndWhenTheServerStops) {
  auto server = std::make_unique<LoopbackHttpServer>();
  server->route("GET", "/slow", ScriptedResponse{.body = "late", .delay = 300ms});
  auto client = clientOf(*server);
  const auto start = std::chrono::steady_clock::now();
  auto res = client.Get("/slow");
  ASSERT_TRUE(res);
  // Ten milliseconds of slack below the scripted 300 for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
  // Makes sure the first answer is counted already, so the exact count checked below cannot change
  // under the test.
  ASSERT_TRUE(server->waitForAnswers(1));

  server->route("GET", "/hang", ScriptedResponse{.delay = 60s});
  // The port is copied because the server is destroyed while this thread is still waiting for its
  // answer.
  std::thread caller([port = server->port()] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(20, 0);
    (void)c.Get("/hang");
  });
  // The log still holds the request to /slow, so the pending one is the second.
  ASSERT_TRUE(server->waitForRequests(2));
  EXPECT_EQ(server->answerCount(), 1u) << "received, not answered";
  const auto stopStart = std::chrono::steady_clock::now();
  server.reset();  // must not wait out the minute
  // The limit is below the caller's 20-second read timeout, so a client that gave up cannot be
  // what ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 10s);
  caller.join();
}

TEST(LoopbackHttpServer, ServesTlsWithATestAuthorityThatClientsMustTrust) {
  const TestCertificates certs = makeTestCertificates();
  LoopbackHttpServer server(certs.server);
  server.route("GET", "/secure", ScriptedResponse{.body = "sealed"});
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

  // Trusting the test authority: the certificate for 127.0.0.1 verifies.
  BIO* bio = BIO_new_mem_buf(certs.caCertificatePem.data(), static_cast<int>(certs.caCertificatePem.size()));
  X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(ca, nullptr);
  X509_STORE* store = X509_STORE_new();
  // The store takes its own reference, so the certificate can be freed right after.
  X509_STORE_add_cert(store, ca);
  X509_free(ca);
  httplib::SSLClient trusting("127.0.0.1", server.port());
  // The client takes over the store, so the test does not free it.
  trusting.set_ca_cert_store(store);
  trusting.enable_server_certificate_verification(true);
  auto ok = trusting.Get("/secure");
  ASSERT_TRUE(ok) << httplib::to_string(ok.error());
  EXPECT_EQ(ok->body, "sealed");

  // Another authority's trust does not reach it.
  const TestCertificates other = makeTestCertificates();
  // Each call generates new keys, so the two authorities differ although they carry the same name.
  EXPECT_NE(other.caCertificatePem, certs.caCertificatePem);
  BIO* otherBio = BIO_new_mem_buf(other.caCertificatePem.data(), static_cast<int>(other.caCertificatePem.size()));
  X509* otherCa = PEM_read_bio_X509(otherBio, nullptr, nullptr, nullptr);
  BIO_free(otherBio);
  X509_STORE* otherStore = X509_STORE_new();
  X509_STORE_add_cert(otherStore, otherCa);
  X509_free(otherCa);
  httplib::SSLClient doubting("127.0.0.1", server.port());
  doubting.set_ca_cert_store(otherStore);
  doubting.enable_server_certificate_verification(true);
  // The names match, so the refusal rests on the key: this authority did not sign the server's
  // certificate.
  EXPECT_FALSE(doubting.Get("/secure"));
}

}  // namespace
}  // namespace toolkit::testing
