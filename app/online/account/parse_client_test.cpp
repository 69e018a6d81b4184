/*
 * Runs the backend client against loopback HTTP servers and checks what goes out on the wire and
 * what comes back as a result object or a ParseException. A typical test scripts a route, awaits
 * callFunction and then reads the requests the server recorded, so both sides of the exchange are
 * compared. The settings, install id and locale resolver are process-wide state that the client
 * consults at each call, which lets a test redirect an existing client simply by setting them
 * first. The later tests cover the helpers around it: address rules, settings files, build facts
 * and the shared provider.
 */
#include "app/online/account/parse_client.h"

#include <QSslCertificate>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "app/core/localization.h"
#include "app/online/account/auth_service.h"
#include "app/online/account/backend_test_support_test.h"
#include "app/online/account/client_build_info.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/cut_off_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::await;
using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::ScriptedResponse;
using namespace std::chrono_literals;

class ParseClientTest : public BackendTest {};

// One call traced end to end: the parameters become the whole request body, and only the content
// of "result" comes back, without its wrapper.
TEST_F(ParseClientTest, PostsToTheFunctionWithTheSharedHeadersAndReturnsTheResult) {
  server.route("POST", "/api/functions/stockSearch",
               ScriptedResponse{.body = R"({"result":{"photos":[1,2],"page":1}})"});
  // Must precede the call, because the installation header is sent only when an id is known.
  setBackendInstallId("install-1");
  ParseClient client;
  const json result = await(client.callFunction("stockSearch", {{"query", "sea"}}, std::string("r:token")));
  EXPECT_EQ(result, json({{"photos", {1, 2}}, {"page", 1}}));

  const auto requests = server.requests();
  // An assertion rather than an expectation, since requests[0] below would be out of range if
  // nothing arrived.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/functions/stockSearch");
  // Compared as parsed JSON, so spacing and key order in the encoded body do not matter.
  EXPECT_EQ(toolkit::parseJsonText<json>(r.body), json({{"query", "sea"}}));
  EXPECT_EQ(r.header("X-Parse-Application-Id"), kAppId);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Accept-Language"), "vi");
  EXPECT_EQ(r.header("X-Parse-Installation-Id"), "install-1");
  EXPECT_EQ(r.header("X-Kestrune-Channel"), "direct");
  EXPECT_EQ(r.header("X-Kestrune-Edition"), "vellicor");
  EXPECT_EQ(r.header("X-Parse-Session-Token"), "r:token");
}

TEST_F(ParseClientTest, HeadersAreBuiltInTheirOrderWithOptionalOnesOnlyWhenKnown) {
  using H = HeaderList;
  // The lists are compared whole, so a changed order fails as well as a missing header. With
  // neither install id nor token there are five entries.
  EXPECT_EQ(ParseClient::functionHeaders("getMyRoles", std::nullopt),
            (H{{"X-Parse-Application-Id", kAppId},
               {"Content-Type", "application/json"},
               {"Accept-Language", "vi"},
               {"X-Kestrune-Channel", "direct"},
               {"X-Kestrune-Edition", "vellicor"}}));
  // The id adds a sixth header between the language and the channel, not at the end; the token
  // then adds a seventh in last place.
  setBackendInstallId("abc");
  EXPECT_EQ(ParseClient::functionHeaders("getMyRoles", std::string("tok")),
            (H{{"X-Parse-Application-Id", kAppId},
               {"Content-Type", "application/json"},
               {"Accept-Language", "vi"},
               {"X-Parse-Installation-Id", "abc"},
               {"X-Kestrune-Channel", "direct"},
               {"X-Kestrune-Edition", "vellicor"},
               {"X-Parse-Session-Token", "tok"}}));
  // An empty token is no token.
  EXPECT_EQ(ParseClient::functionHeaders("getMyRoles", std::string("")).size(), 6u);
  // The shared list holds four of those seven: the application id, the content type and the
  // session token are added by functionHeaders.
  EXPECT_EQ(backendRequestHeaders(), (H{{"Accept-Language", "vi"},
                                        {"X-Parse-Installation-Id", "abc"},
                                        {"X-Kestrune-Channel", "direct"},
                                        {"X-Kestrune-Edition", "vellicor"}}));
}

TEST_F(ParseClientTest, CatalogFunctionsAloneTakeTheContentLocale) {
  EXPECT_EQ(backendLanguageFor("elementsGet"), "vi");  // no resolver yet
  setBackendContentLocaleResolver([] { return std::optional<std::string>("en"); });
  // The fourteen names that follow the content locale. A function added to that group needs its
  // name here too, or its language goes unchecked.
  const char* catalog[] = {"templatesBrowse", "templatesByIds", "templatesCatalog", "templatesFeed",
                           "templatesRow", "templatesRelated", "templatesOccasions", "elementsHome",
                           "elementsBrowse", "elementsFeed", "elementsTree", "elementsGet",
                           "elementsInfo", "elementsResolveIds"};
  for (const char* name : catalog) EXPECT_EQ(backendLanguageFor(name), "en") << name;
  // Near misses show that the match is on the exact name: "showcaseCatalog" merely resembles a
  // catalog name, "elementsget" differs from a listed one by case alone, and the empty name
  // matches nothing.
  for (const char* name : {"stockSearch", "getMyRoles", "showcaseCatalog", "elementsget", ""}) {
    EXPECT_EQ(backendLanguageFor(name), "vi") << name;
  }
  // A resolver that has no answer falls back to the same language as having no resolver.
  setBackendContentLocaleResolver([] { return std::optional<std::string>(); });
  EXPECT_EQ(backendLanguageFor("elementsGet"), "vi");
  // A throwing resolver must not fail the request; its exception is swallowed and the fallback
  // language used. The return type is spelled out because a body that only throws would otherwise
  // be deduced as void.
  setBackendContentLocaleResolver([]() -> std::optional<std::string> { throw std::runtime_error("not ready"); });
  EXPECT_EQ(backendLanguageFor("elementsGet"), "vi");

  // On the wire too.
  setBackendContentLocaleResolver([] { return std::optional<std::string>("en"); });
  server.route("POST", "/api/functions/elementsGet", ScriptedResponse{.body = R"({"result":{}})"});
  server.route("POST", "/api/functions/stockSearch", ScriptedResponse{.body = R"({"result":{}})"});
  ParseClient client;
  // Each call is awaited before the next starts, so the recorded requests are in call order and
  // can be checked by index.
  await(client.callFunction("elementsGet"));
  await(client.callFunction("stockSearch"));
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].header("Accept-Language"), "en");
  EXPECT_EQ(r[1].header("Accept-Language"), "vi");
  EXPECT_FALSE(r[0].hasHeader("X-Parse-Installation-Id"));
  EXPECT_FALSE(r[0].hasHeader("X-Parse-Session-Token"));
}

TEST_F(ParseClientTest, AnswersAreDecodedAndFailuresMappedAsTheTableSays) {
  // `result` is compared only when the call returns, and `status`, `code` and `error` only when it
  // throws; the other fields of a row are fillers.
  struct Case {
    const char* name;
    ScriptedResponse response;
    bool throws;
    json result;
    int status, code;
    std::string error;
  };
  // Success rows write json::object() because a bare {} would be a null value, which does not
  // equal an empty object. Fractional codes are cut toward zero: 141.7 gives 141 and -1.9 gives
  // -1, where rounding down would give -2. When the error text is missing or not a string, a
  // fallback message carrying the status takes its place. The 302 row shows that a redirect is
  // reported as a failure and not followed.
  const std::vector<Case> cases = {
      {"object", {.body = R"({"result":{"a":1}})"}, false, {{"a", 1}}, 0, 0, ""},
      {"list", {.body = R"({"result":[1,2]})"}, false, json::object(), 0, 0, ""},
      {"null", {.body = R"({"result":null})"}, false, json::object(), 0, 0, ""},
      {"number", {.body = R"({"result":3})"}, false, json::object(), 0, 0, ""},
      {"absent", {.body = R"({"other":1})"}, false, json::object(), 0, 0, ""},
      {"notJson", {.body = "<html>", .contentType = "text/html"}, false, json::object(), 0, 0, ""},
      {"codeAndError", {.status = 404, .body = R"({"code":141,"error":"No such function"})"}, true, {}, 404, 141,
       "No such function"},
      {"html502", {.status = 502, .body = "<html>bad gateway</html>", .contentType = "text/html"}, true, {}, 502, -1,
       "Yeu cau that bai (502)"},
      {"fraction", {.status = 400, .body = R"({"code":141.7,"error":"x"})"}, true, {}, 400, 141, "x"},
      {"negativeFraction", {.status = 400, .body = R"({"code":-1.9})"}, true, {}, 400, -1, "Yeu cau that bai (400)"},
      {"nullMembers", {.status = 401, .body = R"({"code":null,"error":null})"}, true, {}, 401, -1,
       "Yeu cau that bai (401)"},
      // Malformed error members keep the answer's status instead of failing another way.
      {"textCode", {.status = 403, .body = R"({"code":"209","error":"invalid session"})"}, true, {}, 403, -1,
       "invalid session"},
      {"numberError", {.status = 500, .body = R"({"code":1,"error":42})"}, true, {}, 500, 1,
       "Yeu cau that bai (500)"},
      {"redirect", {.status = 302, .headers = {{"Location", "http://example.invalid/"}}}, true, {}, 302, -1,
       "Yeu cau that bai (302)"},
  };
  // One client serves all rows, so this also shows that a failed call leaves it usable for the
  // next.
  ParseClient client;
  for (const Case& c : cases) {
    // The row's name doubles as the function name, giving each row its own route.
    server.route("POST", std::string("/api/functions/") + c.name, c.response);
    try {
      const json result = await(client.callFunction(c.name));
      EXPECT_FALSE(c.throws) << c.name;
      EXPECT_EQ(result, c.result) << c.name;
    } catch (const ParseException& e) {
      // Only ParseException is caught, so a JSON type error escaping from a malformed body would
      // fail the test instead of passing as a mapped failure.
      EXPECT_TRUE(c.throws) << c.name << ": " << e.what();
      EXPECT_EQ(e.status(), c.status) << c.name;
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_EQ(e.error(), c.error) << c.name;
      // For the "codeAndError" row this is "ParseException(404/141): No such function".
      EXPECT_EQ(e.toString(), "ParseException(" + std::to_string(c.status) + "/" + std::to_string(c.code) +
                                  "): " + c.error);
    }
  }
  // One request per call: nothing is retried.
  EXPECT_EQ(server.requestCount(), cases.size());
}

TEST_F(ParseClientTest, NoCompleteAnswerIsANetworkErrorOrATimeOut) {
  // The delay is far beyond the client's limit below, so no answer can arrive in time.
  server.route("POST", "/api/functions/slow", ScriptedResponse{.body = R"({"result":{}})", .delay = 3s});
  // The limit spans the whole exchange: a body that trickles in past it times out as well.
  server.route("POST", "/api/functions/trickle",
               ScriptedResponse{.body = std::string(20, ' ') + R"({"result":{}})", .chunkSize = 4, .chunkPause = 100ms});
  server.route("POST", "/api/functions/cut", ScriptedResponse{.body = R"({"result":{"a":1}})", .cutOffAfter = 5});
  // The trickled body has 20 spaces and 13 bytes of JSON, 33 in all, so it goes out in nine pieces
  // with eight pauses, about 800 ms. Each pause alone is under 400 ms, so a limit on idle time
  // would not catch it; only one on the whole exchange does.
  ParseClient client(nullptr, 400ms);
  EXPECT_EQ(client.timeout(), 400ms);
  for (const char* name : {"slow", "trickle"}) {
    try {
      await(client.callFunction(name));
      ADD_FAILURE() << name << " did not time out";
    } catch (const ParseException& e) {
      EXPECT_EQ(e.toString(), "ParseException(0/-1): Request timed out") << name;
    }
  }
  // A cut-off body must fail here, because decoding turns unreadable text into {} and the call
  // would otherwise look like a success with an empty result.
  try {
    await(client.callFunction("cut"));
    ADD_FAILURE() << "a cut-off answer succeeded";
  } catch (const ParseException& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.code(), -1);
    // rfind with position 0 tests for a prefix: it yields 0 only when the text starts with it. The
    // rest of the message is left open.
    EXPECT_EQ(e.error().rfind("Network error: ", 0), 0u) << e.error();
  }

  // Connection refused: a port nobody listens on.
  int freePort = 0;
  {
    // Binding a server and destroying it at the end of the block yields a port number that was
    // just in use and now has no listener.
    LoopbackHttpServer gone;
    freePort = gone.port();
  }
  // The existing client picks up this address on its next call, so it need not be rebuilt.
  setBackendSettingsForTesting(BackendSettings{"http://127.0.0.1:" + std::to_string(freePort) + "/api", kAppId});
  try {
    await(client.callFunction("any"));
    ADD_FAILURE() << "connection refused succeeded";
  } catch (const ParseException& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.error().rfind("Network error: ", 0), 0u) << e.error();
  }
}

// Covers replies whose head announces the full 18 bytes while fewer follow. Since Qt may finish
// such a reply without an error, the failure has to come from comparing the received count with
// the announced length, for example 5 < 18 or 17 < 18.
TEST_F(ParseClientTest, ABodyShortOfItsLengthIsANetworkErrorHoweverTheConnectionEnds) {
  const std::string body = R"({"result":{"a":1}})";
  struct Case {
    const char* name;
    // The raw bytes to send, head included, and the pause before the connection is closed.
    toolkit::testing::CutOffAnswer answer;
  };
  const Case cases[] = {
      {"closed at once", {toolkit::testing::responseHead(200, body.size()) + body.substr(0, 5), 0ms}},
      // The end arriving apart from the data: Qt then often finishes the reply without an error.
      {"closed apart", {toolkit::testing::responseHead(200, body.size()) + body.substr(0, 5), 50ms}},
      {"one byte short, apart", {toolkit::testing::responseHead(200, body.size()) + body.substr(0, body.size() - 1), 50ms}},
  };
  ParseClient client;
  for (const Case& c : cases) {
    // A fresh server for each case, so its request count covers that case alone; the settings must
    // be pointed at it before the first call.
    toolkit::testing::CutOffHttpServer cut(c.answer);
    setBackendSettingsForTesting(BackendSettings{cut.url("/api"), kAppId});
    // Repeated because timing decides whether Qt reports the early close itself; both outcomes
    // must look the same to the caller.
    for (int round = 0; round < 8; ++round) {
      try {
        const json result = await(client.callFunction("cut"));
        ADD_FAILURE() << c.name << " round " << round << ": a cut-off answer succeeded with " << result.dump();
      } catch (const ParseException& e) {
        EXPECT_EQ(e.status(), 0) << c.name;
        EXPECT_EQ(e.code(), -1) << c.name;
        EXPECT_EQ(e.error().rfind("Network error: ", 0), 0u) << c.name << ": " << e.error();
      }
    }
    EXPECT_GE(cut.requestCount(), 8u) << c.name;  // each call reached the server
  }
}

TEST_F(ParseClientTest, RefusedAddressesAndBadParametersSendNothing) {
  ParseClient client;
  // Expects the call to fail with status 0 and code -1, and returns the error text so that a
  // caller can look for a specific reason. An unexpected success returns an empty string.
  auto expectNetworkError = [&](json params) {
    try {
      await(client.callFunction("f", std::move(params)));
      ADD_FAILURE() << "call succeeded";
      return std::string();
    } catch (const ParseException& e) {
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.code(), -1);
      EXPECT_EQ(e.error().rfind("Network error: ", 0), 0u) << e.error();
      return e.error();
    }
  };
  // With this route in place, a request that slipped through would succeed and be noticed, not
  // fail for an unrelated reason.
  server.route("POST", "/api/functions/f", ScriptedResponse{.body = R"({"result":{}})"});
  // The JSON encoder throws on these bytes; that must reach the caller as a ParseException like
  // any other failure to send.
  expectNetworkError(json{{"bad", std::string("\xff\xfe")}});  // not UTF-8: cannot be encoded

  const std::string port = std::to_string(server.port());
  // The list mixes a missing address, schemes other than HTTP even on loopback, plain HTTP to a
  // host that is not loopback, and addresses lacking a scheme.
  const std::vector<std::string> refused = {"", "file:///tmp/api", "ftp://127.0.0.1:" + port + "/api",
                                            "http://example.com/api", "data:text/plain,x", "/api",
                                            "127.0.0.1:" + port + "/api"};
  for (const std::string& base : refused) {
    setBackendSettingsForTesting(BackendSettings{base, kAppId});
    expectNetworkError(json::object());
  }
  EXPECT_EQ(server.requestCount(), 0u);

  // A working address is restored first, so that the closed client is the only possible cause of
  // the next failure.
  setBackendSettingsForTesting(BackendSettings{server.url("/api"), kAppId});
  client.close();
  EXPECT_TRUE(client.isClosed());
  EXPECT_NE(expectNetworkError(json::object()).find("closed"), std::string::npos);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ParseClientTest, CloseEndsCallsInFlight) {
  // Longer than either 3 s wait below, so the call cannot end because the server answered.
  server.route("POST", "/api/functions/hang", ScriptedResponse{.delay = 5s});
  auto client = std::make_unique<ParseClient>();
  std::optional<std::string> failure;
  // A coroutine lambda should not capture: its captures live in the lambda object, not in the
  // coroutine frame. Here everything is passed as an argument, and `out` refers to a variable that
  // outlives the call.
  auto call = [](ParseClient& c, std::optional<std::string>& out) -> QCoro::Task<void> {
    try {
      auto calling = c.callFunction(std::string("hang"));
      co_await std::move(calling);
    } catch (const ParseException& e) {
      out = e.error();
    }
  };
  auto task = call(*client, failure);
  // Waits until the request has reached the server; destroying the client earlier would test a
  // call that was not yet in flight.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return server.requestCount() == 1; }, 3s));
  client.reset();  // closes: the pending call must end without touching the client
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return failure.has_value(); }, 3s));
  // The closing is named as the reason, not the timeout or Qt's text for an aborted reply.
  EXPECT_EQ(*failure, "Network error: the client is closed");
}

TEST_F(ParseClientTest, HttpsWorksWithTheTrustedTestAuthorityOnly) {
  const auto certs = toolkit::testing::makeTestCertificates();
  LoopbackHttpServer secure(certs.server);
  secure.route("POST", "/api/functions/f", ScriptedResponse{.body = R"({"result":{"secure":true}})"});
  setBackendSettingsForTesting(BackendSettings{secure.url("/api"), kAppId});

  // Keeps the default TLS settings, which do not include the test authority, so the handshake
  // fails and no HTTP status exists.
  ParseClient untrusting;
  try {
    await(untrusting.callFunction("f"));
    ADD_FAILURE() << "an untrusted certificate was accepted";
  } catch (const ParseException& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.error().rfind("Network error: ", 0), 0u) << e.error();
  }

  ParseClient trusting;
  // Starts from the default configuration and adds to it, since an empty one would drop the other
  // default settings. It is applied before the call because it takes effect per request.
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(certs.caCertificatePem)));
  trusting.setSslConfiguration(ssl);
  EXPECT_EQ(await(trusting.callFunction("f")), json({{"secure", true}}));
}

TEST_F(ParseClientTest, SeveralCallsMayBeInFlightOnOneClient) {
  // The delay makes the first call finish last, so the finishing order can tell parallel calls
  // from queued ones.
  server.route("POST", "/api/functions/a", ScriptedResponse{.body = R"({"result":{"n":"a"}})", .delay = 200ms});
  server.route("POST", "/api/functions/b", ScriptedResponse{.body = R"({"result":{"n":"b"}})"});
  ParseClient client;
  std::vector<std::string> order;
  // `name` is taken by value so that the coroutine frame owns it across the suspension.
  auto call = [](ParseClient& c, std::string name, std::vector<std::string>& out) -> QCoro::Task<void> {
    auto calling = c.callFunction(name);
    const json r = co_await std::move(calling);
    out.push_back(r.at("n").get<std::string>());
  };
  // Both calls are started before the event loop is pumped. Were they run one after the other, the
  // order would be a, b.
  auto a = call(client, "a", order);
  auto b = call(client, "b", order);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return order.size() == 2; }, 5s));
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
}

// The suffix match is case-sensitive and needs a whole segment: "/API" and "/apix" stay, while
// "/x/api" loses only its last segment.
TEST(BackendConfig, OriginDropsTheApiSuffixAndOneSlash) {
  struct Case {
    const char* base;
    const char* origin;
  };
  for (const Case& c : {Case{"https://b.example.com/api", "https://b.example.com"},
                        Case{"https://b.example.com/api/", "https://b.example.com"},
                        Case{"https://b.example.com/API", "https://b.example.com/API"},
                        Case{"https://b.example.com/x/api", "https://b.example.com/x"},
                        Case{"https://b.example.com/", "https://b.example.com"},
                        Case{"https://b.example.com/apix", "https://b.example.com/apix"},
                        Case{"", ""}}) {
    EXPECT_EQ(BackendConfig::originOf(c.base), c.origin) << c.base;
  }
  setBackendSettingsForTesting(BackendSettings{"https://b.example.com/api/"});
  EXPECT_EQ(BackendConfig::origin(), "https://b.example.com");
  // This test has no fixture to restore the settings, so it removes its own override before other
  // tests run.
  setBackendSettingsForTesting(std::nullopt);
}

// Checks originOf against two regular expressions applied in turn, which serve as the definition
// of the expected result. For "/api//" the first finds no match and the second drops one slash,
// leaving "/api/".
TEST(BackendConfig, TheOriginIsWhatTheSuffixPatternsLeft) {
  const std::regex api("/api/?$");
  const std::regex slash("/$");
  std::vector<std::string> bases =
      toolkit::testing::joinedPieceTexts(34, {"/", "api", "/api", "/api/", "a", "\n", "x.example"}, 6000, 7);
  // Short edge cases that must be present whatever the generated texts contain.
  bases.insert(bases.end(), {"/api", "/api/", "api/", "/", "//", "/api//", "/api/\n"});
  for (const std::string& base : bases) {
    const std::string trimmed = std::regex_replace(base, api, "", std::regex_constants::format_first_only);
    EXPECT_EQ(BackendConfig::originOf(base), std::regex_replace(trimmed, slash, "", std::regex_constants::format_first_only))
        << ::testing::PrintToString(base);
  }
}

TEST(BackendConfig, OnlyHttpsOrLoopbackHttpAddressesArePermitted) {
  struct Case {
    const char* url;
    bool permitted;
  };
  // HTTPS needs a host, and its scheme may be in capitals. Plain HTTP passes for localhost, ::1
  // and addresses starting with 127, not for private networks such as 10.0.0.1. A loopback host
  // does not make file or ftp acceptable.
  for (const Case& c : {Case{"https://api.example.com/api", true}, Case{"HTTPS://api.example.com", true},
                        Case{"http://127.0.0.1:8080/api", true}, Case{"http://127.9.9.9/", true},
                        Case{"http://[::1]:80/", true}, Case{"http://localhost:1/", true},
                        Case{"http://api.example.com/", false}, Case{"http://10.0.0.1/", false},
                        Case{"file:///etc/passwd", false}, Case{"file://127.0.0.1/etc/passwd", false},
                        Case{"qrc:/x", false}, Case{"data:,x", false}, Case{"ftp://127.0.0.1/", false},
                        Case{"https:///nohost", false}, Case{"/relative", false}, Case{"", false}}) {
    EXPECT_EQ(isPermittedServiceUrl(QUrl(QString::fromUtf8(c.url))), c.permitted) << c.url;
  }
}

TEST(BackendConfig, SettingsReadKnownTextKeysOverABase) {
  const BackendSettings base{"https://a/api", "id", "https://e", "k"};
  // The text value replaces the base's address, the number under "analyticsKey" is ignored so "k"
  // stays, and absent keys keep their base values. Input that is not an object changes nothing, as
  // the array below shows.
  EXPECT_EQ(BackendSettings::fromJson(json{{"restBase", "https://b/api"}, {"analyticsKey", 5}}, base),
            (BackendSettings{"https://b/api", "id", "https://e", "k"}));
  EXPECT_EQ(BackendSettings::fromJson(json::array(), base), base);
}

TEST(BackendConfig, TheRepositorysSettingsHoldNoAddressIdOrKeyAndTheUserFileOverridesThem) {
  QTemporaryDir tmp;
  const std::filesystem::path root = tmp.path().toStdString();
  // Moves the config folder into the temporary directory, so a settings file of the person running
  // the tests cannot affect the result. It has to happen before the settings are read.
  toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(root));
  setBackendSettingsForTesting(std::nullopt);
  EXPECT_EQ(backendSettings(), BackendSettings{});

  const auto config = toolkit::platformFolders().config();
  std::filesystem::create_directories(config);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read.
  std::ofstream(config / "backend.json") << R"({"restBase":"https://b.example.com/api","analyticsKey":"k"})";
  // Drops the settings again so that the next read takes in the new file.
  setBackendSettingsForTesting(std::nullopt);
  // Keys the file does not mention keep their empty defaults.
  EXPECT_EQ(backendSettings(), (BackendSettings{"https://b.example.com/api", "", "", "k"}));
  setBackendSettingsForTesting(std::nullopt);
  toolkit::setPlatformFoldersForTesting(nullptr);
}

// The package reader is passed in, so each case can supply its own facts. Unknown facts are left
// out of the parameters, not sent as empty strings.
TEST(ClientBuildInfo, SendsTheKnownFactsOnly) {
  auto full = await(clientBuildInfoParams([] { return toolkit::PackageInfo{"A", "a", "1.2.3", "45"}; }));
  EXPECT_EQ(full.at("appVersion"), "1.2.3");
  EXPECT_EQ(full.at("build"), "45");
  EXPECT_FALSE(full.at("osVersion").empty());
  EXPECT_EQ(full.at("osVersion"), operatingSystemVersion());

  auto noVersion = await(clientBuildInfoParams([] { return toolkit::PackageInfo{"A", "a", "", "45"}; }));
  EXPECT_EQ(noVersion.count("appVersion"), 0u);
  EXPECT_EQ(noVersion.at("build"), "45");

  // A reader that throws costs only the two package facts; the system version does not come from
  // it and is still sent.
  auto failing = await(clientBuildInfoParams([]() -> toolkit::PackageInfo { throw std::runtime_error("no info"); }));
  EXPECT_EQ(failing.count("appVersion"), 0u);
  EXPECT_EQ(failing.count("build"), 0u);
  EXPECT_EQ(failing.count("osVersion"), 1u);

  // Without an argument the facts are those of the running program.
  auto running = await(clientBuildInfoParams());
  EXPECT_EQ(running.at("appVersion"), toolkit::packageInfo().version);
}

TEST_F(ParseClientTest, TheProviderSharesOneClientThatEndsWithTheContainer) {
  // Observes the client without keeping it alive, so its expiry shows that no owner is left.
  std::weak_ptr<ParseClient> weak;
  {
    toolkit::ProviderContainer container;
    // Declared after the container and so destroyed before it, which leaves the container's end to
    // release the client.
    auto client = container.read(parseClientProvider);
    EXPECT_EQ(container.read(parseClientProvider), client);
    EXPECT_EQ(client->timeout(), std::chrono::milliseconds(30000));
    EXPECT_FALSE(client->isClosed());
    weak = client;
  }
  // Ending the client closes it (its destructor closes the HTTP client).
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace kestrune
