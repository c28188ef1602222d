// The public dynamic-DNS clients (DynDNS, No-IP, ChangeIP, the address
// check) over socket-pair connections: requests byte for byte against the
// forms built by an independent python script, the answers' results, the
// settings that must not change a request, and the names that make no
// connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ddns_fixture.h"
#include "net_ddns_pub.h"
#include "sim_dns.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Each service host gets its own loopback address, so a connection's address shows which service
// it was meant for.
constexpr const char* kUpdateIp = "127.0.0.2";
constexpr const char* kCheckIp = "127.0.0.3";
constexpr const char* kNoipIp = "127.0.0.4";
constexpr const char* kChangeipIp = "127.0.0.5";

// Before each test the fixture maps the four host names to those addresses. A test can then clear
// or remap one of them.
class DdnsPub : public ddns_test {
 protected:
  void SetUp() override {
    ddns_test::SetUp();
    sim_dns_set(DYNDNS_UPDATE_HOST, addr(kUpdateIp));
    sim_dns_set(DYNDNS_CHECK_HOST, addr(kCheckIp));
    sim_dns_set(NOIP_UPDATE_HOST, addr(kNoipIp));
    sim_dns_set(CHANGEIP_HOST, addr(kChangeipIp));
  }
  // One update through `fn` answered with `answer`: its result; the one
  // connection's request in *request.
  template <class F>
  int update(F fn, const std::string& answer, std::string* request = nullptr) {
    // Exactly one answer is queued, and exactly one connection is required. The request is copied
    // out only if one was made and a destination was given.
    answer_with({answer});
    const int r = fn();
    const std::vector<ddns_conn> c = conns();
    EXPECT_EQ(c.size(), 1u);
    if (request && !c.empty()) *request = c[0].request;
    return r;
  }
};

// Builds a full HTTP answer whose Connection: close means the body ends where the connection
// closes.
std::string http(const std::string& status, const std::string& body) {
  return status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body;
}

// Compares the encoding with python's for lengths 0 to 3, which cover every padding case, and for
// 127 characters. The return value is the output's length.
TEST_F(DdnsPub, Base64EqualsPythons) {
  DVR_REQUIRE_HOST_TOOL("python3");
  std::string long_text;
  // ' ' + i % 95 cycles through the printable ASCII range from space to '~'.
  for (int i = 0; i < 127; ++i) long_text += static_cast<char>(' ' + i % 95);
  for (const std::string& text :
       {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("user:pass"), long_text}) {
    char out[200];
    const int n = base64_encode(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), expected({"b64", text})) << text;
    EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
  }
  char small[5];
  EXPECT_EQ(base64_encode("abcd", small, sizeof small), -1) << "8 characters do not fit 5 bytes";
  // On refusal the output is left as an empty string, not a partial encoding.
  EXPECT_STREQ(small, "");
}

// Every client and account pair must reach its own address on DDNS_HTTP_PORT and send exactly the
// script's bytes.
TEST_F(DdnsPub, RequestsAreByteExact) {
  DVR_REQUIRE_HOST_TOOL("python3");
  struct row {
    const char* kind;
    int (*fn)(const char*, const char*, const char*);
    const char* ip;
  };
  const row rows[] = {{"dyndns", update_dyndns, kUpdateIp},
                      {"noip", update_noipdns, kNoipIp},
                      {"changeip", update_changeipdns, kChangeipIp}};
  // Plain values, and values that need encoding ('&', blanks, '%', '+',
  // non-ASCII).
  const std::vector<std::vector<std::string>> accounts = {
      {"myhost.dyndns.org", "alice", "s3cret-_.~"},
      {"my host&x=1", "a b", "p&ss%2B+\xE9#"},
  };
  for (const row& r : rows)
    for (const std::vector<std::string>& a : accounts) {
      // Only the request matters here; the answer's content is irrelevant.
      answer_with({http("HTTP/1.1 200 OK", "good 1.2.3.4")});
      r.fn(a[0].c_str(), a[1].c_str(), a[2].c_str());
      const std::vector<ddns_conn> c = conns();
      ASSERT_EQ(c.size(), 1u) << r.kind;
      EXPECT_EQ(c[0].addr, addr(r.ip)) << r.kind;
      EXPECT_EQ(c[0].port, DDNS_HTTP_PORT) << r.kind;
      EXPECT_EQ(c[0].request, expected({r.kind, a[0], a[1], a[2]})) << r.kind << " " << a[0];
    }
  char out[DDNS_ADDR_TEXT_SIZE];
  // No answer is queued: the check's result is ignored and only its request is compared.
  answer_with({});
  get_peerip_dyndns(out);
  const std::vector<ddns_conn> c = conns();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].addr, addr(kCheckIp));
  EXPECT_EQ(c[0].request, expected({"check"}));
}

TEST_F(DdnsPub, SettingsDoNotChangeTheRequestsForm) {
  std::string req;
  update([] { return update_noipdns("h", "u", "a&b"); }, http("HTTP/1.1 200 OK", "status=1"), &req);
  // rfind(x, 0) == 0 tests that the request starts with x. The '&' in the password must be sent as
  // %26.
  EXPECT_EQ(req.rfind("GET /update.php?username=u&pass=a%26b&host=h HTTP/1.1\r\n", 0), 0u) << req;

  // A control character in any value: nothing sent, no connection at all.
  for (int which = 0; which < 3; ++which) {
    // A CR LF injected into the host, the user or the password in turn. Every client refuses
    // before opening a connection.
    std::string v[3] = {"h", "u", "p"};
    v[which] = "x\r\nHost: y";
    answer_with({http("HTTP/1.1 200 OK", "good")});
    EXPECT_EQ(update_dyndns(v[0].c_str(), v[1].c_str(), v[2].c_str()), DDNS_FAILED);
    EXPECT_EQ(update_noipdns(v[0].c_str(), v[1].c_str(), v[2].c_str()), DDNS_FAILED);
    EXPECT_EQ(update_changeipdns(v[0].c_str(), v[1].c_str(), v[2].c_str()), DDNS_FAILED);
    EXPECT_TRUE(conns().empty()) << which;
  }
}

// Each row expects the result for one answer. A 401 status gives BADAUTH whatever the body says,
// and any other non-200 status or an empty answer fails. Unknown words, notfqdn and !yours fail
// too. The status line itself is never searched.
TEST_F(DdnsPub, DyndnsAnswers) {
  struct row {
    std::string answer;
    int result;
  };
  const row rows[] = {
      {http("HTTP/1.1 200 OK", "good 1.2.3.4"), DDNS_UPDATED},
      {http("HTTP/1.0 200 OK", "nochg 1.2.3.4"), DDNS_NOCHG},
      {http("HTTP/1.1 200 OK", "nothing known"), DDNS_FAILED},
      {http("HTTP/1.1 200 OK", "badauth"), DDNS_BADAUTH},
      {http("HTTP/1.1 200 OK", "abuse"), DDNS_BLOCKED},
      {http("HTTP/1.1 200 OK", "notfqdn"), DDNS_FAILED},
      {http("HTTP/1.1 200 OK", "!yours"), DDNS_FAILED},
      // The first line holding a code word decides, by the first row.
      {http("HTTP/1.1 200 OK", "x\ngood nochg\nabuse"), DDNS_UPDATED},
      {http("HTTP/1.1 200 OK", "abuse\ngood"), DDNS_BLOCKED},
      {"HTTP/1.1 200 OK good\r\n", DDNS_FAILED},  // the status line itself is not looked at
      {http("HTTP/1.1 401 Authorization Required", "good"), DDNS_BADAUTH},
      {http("HTTP/1.1 500 Internal Server Error", "good"), DDNS_FAILED},
      {"", DDNS_FAILED},
  };
  for (const row& r : rows)
    EXPECT_EQ(update([] { return update_dyndns("h", "u", "p"); }, r.answer), r.result) << r.answer;
}

// status=0 and status=12 both give NOCHG. 1 gives UPDATED, 3 gives BADAUTH and 6 gives BLOCKED.
// Any other status, no status field, or a non-200 reply fails.
TEST_F(DdnsPub, NoipAnswers) {
  struct row {
    std::string answer;
    int result;
  };
  const row rows[] = {
      {http("HTTP/1.1 200 OK", "status=12"), DDNS_NOCHG},        {http("HTTP/1.1 200 OK", "status=0"), DDNS_NOCHG},
      {http("HTTP/1.1 200 OK", "status=1"), DDNS_UPDATED},       {http("HTTP/1.1 200 OK", "status=3"), DDNS_BADAUTH},
      {http("HTTP/1.1 200 OK", "status=6"), DDNS_BLOCKED},       {http("HTTP/1.1 200 OK", "status=5"), DDNS_FAILED},
      {http("HTTP/1.1 200 OK", "status=x"), DDNS_FAILED},        {http("HTTP/1.1 200 OK", "ok"), DDNS_FAILED},
      {http("HTTP/1.1 403 Forbidden", "status=1"), DDNS_FAILED},
  };
  for (const row& r : rows)
    EXPECT_EQ(update([] { return update_noipdns("h", "u", "p"); }, r.answer), r.result) << r.answer;
}

// Only the status line decides: "200 Successful Update" under either HTTP version gives UPDATED, a
// 401 gives BADAUTH, and "200 OK" fails even with "good" in the body.
TEST_F(DdnsPub, ChangeipAnswers) {
  EXPECT_EQ(update([] { return update_changeipdns("h", "u", "p"); }, http("HTTP/1.1 200 Successful Update", "")),
            DDNS_UPDATED);
  EXPECT_EQ(update([] { return update_changeipdns("h", "u", "p"); }, http("HTTP/1.0 200 Successful Update", "")),
            DDNS_UPDATED);
  EXPECT_EQ(update([] { return update_changeipdns("h", "u", "p"); }, http("HTTP/1.1 200 OK", "good")), DDNS_FAILED);
  EXPECT_EQ(update([] { return update_changeipdns("h", "u", "p"); }, http("HTTP/1.1 401 Access Denied", "")),
            DDNS_BADAUTH);
}

// Success, returning 1, needs "Current IP Address: " followed on the same line by the text up to
// "</body>". A newline before </body>, 30 digits, text only on the status line, or a 404 all give
// 0. 23 digits still fit in the output.
TEST_F(DdnsPub, AddressCheck) {
  const std::string page = "<html><head><title>Current IP Check</title></head><body>";
  struct row {
    std::string answer;
    const char* addr;  // null: no address
  };
  const row rows[] = {
      {http("HTTP/1.1 200 OK", page + "Current IP Address: 198.51.100.7</body></html>\r\n"), "198.51.100.7"},
      {http("HTTP/1.0 200 OK", "x\n" + page + "Current IP Address: 10.1.2.3</body>"), "10.1.2.3"},
      {http("HTTP/1.1 200 OK", page + "Current IP Address: 198.51.100.7\n</body></html>"), nullptr},
      {http("HTTP/1.1 200 OK", "Current IP Address: " + std::string(30, '9') + "</body>"), nullptr},
      {http("HTTP/1.1 200 OK", "Current IP Address: " + std::string(23, '9') + "</body>"), "99999999999999999999999"},
      {"HTTP/1.1 200 OK Current IP Address: 1.2.3.4</body>", nullptr},  // on the status line only
      {http("HTTP/1.1 404 Not Found", "Current IP Address: 1.2.3.4</body>"), nullptr},
  };
  for (const row& r : rows) {
    // out starts as "untouched" and is checked only on rows where an address is expected.
    char out[DDNS_ADDR_TEXT_SIZE] = "untouched";
    EXPECT_EQ(update([&] { return get_peerip_dyndns(out); }, r.answer), r.addr ? 1 : 0) << r.answer;
    if (r.addr) {
      EXPECT_STREQ(out, r.addr);
    }
  }
}

// get_connection reports its failure through err. An unmapped name gives "gethostbyname() failed",
// and a far address gives "connect() failed" with a trace. A lookup made to fail also fails the
// update, and no connection is recorded in either case.
TEST_F(DdnsPub, UnknownNamesAndFarAddressesMakeNoConnection) {
  sim_dns_clear(DYNDNS_UPDATE_HOST);
  const char* err = nullptr;
  EXPECT_EQ(get_connection(DYNDNS_UPDATE_HOST, DDNS_HTTP_PORT, &err), -1);
  EXPECT_STREQ(err, "gethostbyname() failed");
  EXPECT_EQ(update_dyndns("h", "u", "p"), DDNS_FAILED);
  sim_dns_fail(NOIP_UPDATE_HOST);
  EXPECT_EQ(update_noipdns("h", "u", "p"), DDNS_FAILED);
  EXPECT_TRUE(conns().empty());

  sim_dns_set(CHANGEIP_HOST, addr("192.0.2.1"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_connection(CHANGEIP_HOST, DDNS_HTTP_PORT, &err), -1);
  EXPECT_STREQ(err, "connect() failed");
  EXPECT_EQ(update_changeipdns("h", "u", "p"), DDNS_FAILED);
  const std::string trace = testing::internal::GetCapturedStderr();
  // Two traces: one from the direct get_connection call and one from update_changeipdns.
  EXPECT_EQ(test_count(trace, "connection to 192.0.2.1:80 refused"), 2) << trace;
  EXPECT_TRUE(conns().empty());
}

// recv_answer reads until the size it is given is full or the peer closes. 2000 bytes fill
// DDNS_BUF_SIZE - 1 exactly, and a peer that sends nothing gives -1.
TEST_F(DdnsPub, ReceiveEndsAtTheSizeOrTheClose) {
  answer_with({std::string(2000, 'x'), ""});
  char buf[DDNS_BUF_SIZE];
  int s = get_connection(DYNDNS_UPDATE_HOST, DDNS_HTTP_PORT, nullptr);
  ASSERT_GE(s, 0);
  EXPECT_EQ(recv_answer(s, buf, DDNS_BUF_SIZE - 1), DDNS_BUF_SIZE - 1);
  ::close(s);
  s = get_connection(DYNDNS_UPDATE_HOST, DDNS_HTTP_PORT, nullptr);
  ASSERT_GE(s, 0);
  EXPECT_EQ(recv_answer(s, buf, DDNS_BUF_SIZE - 1), -1) << "nothing came";
  ::close(s);
  conns();
}

}  // namespace
