// Network information against a real veth pair in the test's own network
// namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorlan/sys.h"
#include "testbed/util.h"

namespace {

void ip(const std::string& args) {
  std::vector<std::string> argv{"ip"};
  size_t at = 0;
  while (at < args.size()) {
    size_t end = args.find(' ', at);
    if (end == std::string::npos) end = args.size();
    argv.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  auto r = quorlan::testbed::run(argv);
  ASSERT_EQ(r.status, 0) << "ip " << args << ": " << r.err;
}

void ip_batch(const std::string& commands) {
  auto r = quorlan::testbed::run({"ip", "-batch", "-"}, commands);
  ASSERT_EQ(r.status, 0) << r.err;
}

// A routing socket that has asked for the route dump of `family`; -1 on
// failure.
int dump_request(uint8_t family) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  struct {
    nlmsghdr h;
    rtmsg r;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = RTM_GETROUTE;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.r.rtm_family = family;
  if (::send(fd, &req, sizeof req, 0) != static_cast<ssize_t>(sizeof req)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// eth0 with an address, a hardware address and carrier; its peer up and
// without an IPv4 address.
class Net : public ::testing::Test {
 protected:
  void SetUp() override {
    ip_batch(
        "link add eth0 type veth peer name peer0\n"
        "link set eth0 address 02:1a:2b:3c:4d:5e\n"
        "addr add 192.0.2.10/24 dev eth0\n"
        "link set eth0 up\n"
        "link set peer0 up\n");
  }
  static std::string gateway(int* rc) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    *rc = get_sys_gateway(out);
    return std::string(out, strnlen(out, sizeof out));
  }
  static std::string route_gateway(int* rc) {
    char out[16];
    std::memset(out, 'x', sizeof out);
    *rc = get_sys_default_gateway(out);
    return std::string(out, strnlen(out, sizeof out));
  }
};

TEST(CheckValidIp, Texts) {
  const struct {
    const char* text;
    int valid;
  } cases[] = {{"192.168.1.99", 1},
               {"0.0.0.0", 1},
               {"255.255.255.255", 1},
               {"192.168.1", 0},
               {"256.1.1.1", 0},
               {"1.2.3.4 ", 0},
               {"", 0},
               {"1.2.3.4.5", 0},
               {"a.b.c.d", 0}};
  for (const auto& c : cases) EXPECT_EQ(check_valid_ip(c.text), c.valid) << c.text;
  EXPECT_EQ(check_valid_ip(nullptr), 0);
}

TEST_F(Net, Carrier) {
  ASSERT_TRUE(quorlan::testbed::wait_until([] { return check_eth0_interface_up() == 1; }));
  EXPECT_EQ(check_eth1_interface_up(), 0) << "no eth1 at all";
  ip("link set peer0 down");  // the cable pulled: carrier reads 0
  EXPECT_TRUE(quorlan::testbed::wait_until([] { return check_eth0_interface_up() == 0; }));
  ip("link set peer0 up");
  ASSERT_TRUE(quorlan::testbed::wait_until([] { return check_eth0_interface_up() == 1; }));
  ip("link set eth0 down");  // the kernel refuses the read
  EXPECT_TRUE(quorlan::testbed::wait_until([] { return check_eth0_interface_up() == 0; }));
}

TEST_F(Net, AddressAndNetmask) {
  char out[16];
  EXPECT_EQ(get_sys_ip(out, "eth0"), 0);
  EXPECT_STREQ(out, "192.0.2.10");
  EXPECT_EQ(get_sys_netmask(out, "eth0"), 0);
  EXPECT_STREQ(out, "255.255.255.0");
  std::strcpy(out, "-");
  EXPECT_EQ(get_sys_pri_dns(out), 0);
  EXPECT_STREQ(out, "192.0.2.10");
  std::strcpy(out, "-");
  EXPECT_EQ(get_sys_sec_dns(out), 0);
  EXPECT_STREQ(out, "192.0.2.10");

  // No address, no such interface, a name too long to ask for: untouched.
  for (const char* name : {"peer0", "eth7", "eth0-with-a-long-name"}) {
    std::strcpy(out, "keep");
    EXPECT_EQ(get_sys_ip(out, name), 0) << name;
    EXPECT_STREQ(out, "keep") << name;
    EXPECT_EQ(get_sys_netmask(out, name), 0) << name;
    EXPECT_STREQ(out, "keep") << name;
  }
}

TEST_F(Net, HardwareAddress) {
  char out[32];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(get_mac_address(out, "eth0"), 1);
  EXPECT_STREQ(out, "02:1a:2b:3c:4d:5e\n");
  EXPECT_EQ(std::strlen(out), 18u);
  EXPECT_EQ(out[19], 'x') << "19 bytes at most";

  // peer0 has no IPv4 address, so it is not in the kernel's list.
  std::strcpy(out, "keep");
  EXPECT_EQ(get_mac_address(out, "peer0"), 0);
  EXPECT_EQ(get_mac_address(out, "eth"), 0) << "a prefix is not the name";
  EXPECT_STREQ(out, "keep");
}

struct GatewayCase {
  const char* name;
  const char* routes;  // ip -batch lines
  const char* netlink;
  const char* command;
};

class Gateway : public Net, public ::testing::WithParamInterface<GatewayCase> {};

TEST_P(Gateway, FromBothSources) {
  const auto& c = GetParam();
  ip_batch(c.routes);
  int rc = 0;
  EXPECT_EQ(gateway(&rc), c.netlink);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(route_gateway(&rc), c.command);
  EXPECT_EQ(rc, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Gateway,
    ::testing::Values(GatewayCase{"default_first",
                                  "route add default via 192.0.2.1\n"
                                  "route add 198.51.100.0/24 via 192.0.2.2\n",
                                  "192.0.2.1", "192.0.2.1"},
                      // The first route with a gateway is a network route: no gateway.
                      GatewayCase{"network_route_first",
                                  "route add 198.51.100.0/24 via 192.0.2.2\n", "", ""},
                      // 10.0.0.0 reads as "0.0.0.0" inside its text: not a gateway.
                      GatewayCase{"gateway_text_holds_zeros",
                                  "addr add 10.0.0.5/8 dev eth0\n"
                                  "route add 198.51.100.0/24 via 10.0.0.0\n"
                                  "route add 203.0.113.0/24 via 192.0.2.3\n",
                                  "", ""},
                      GatewayCase{"metric_default", "route add default via 192.0.2.7 metric 20\n",
                                  "192.0.2.7", "192.0.2.7"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hundreds of routes: the dump spans several datagrams, more than the
// 8 KiB buffer of readSock.
TEST_F(Net, LargeRouteDump) {
  std::string batch = "route add default via 192.0.2.1\n";
  for (int i = 0; i < 600; ++i)
    batch += "route add 198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
             "/32 dev eth0\n";
  ip_batch(batch);

  int rc = 0;
  EXPECT_EQ(gateway(&rc), "192.0.2.1");
  EXPECT_EQ(rc, 0);

  // The raw reader keeps to its buffer and refuses what does not fit.
  int fd = dump_request(AF_UNSPEC);
  ASSERT_GE(fd, 0);
  std::vector<char> buf(QUORLAN_ROUTE_BUFFER_SIZE + 64, '\x5a');
  testing::internal::CaptureStderr();
  EXPECT_EQ(readSock(fd, buf.data(), 1, getpid()), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error in recieved packet"),
            std::string::npos);
  for (size_t i = QUORLAN_ROUTE_BUFFER_SIZE; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x5a');
  ::close(fd);
}

TEST_F(Net, SmallDumpThroughReadSock) {
  ip("route add default via 192.0.2.1");
  int fd = dump_request(AF_INET);
  ASSERT_GE(fd, 0);
  alignas(nlmsghdr) char buf[QUORLAN_ROUTE_BUFFER_SIZE];
  int n = readSock(fd, buf, 1, getpid());
  ::close(fd);
  ASSERT_GT(n, 0);

  // The first IPv4 main-table route is the default one.
  RouteInfo info{};
  bool found = false;
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, static_cast<unsigned>(n));
       h = NLMSG_NEXT(h, n)) {
    std::memset(&info, 0, sizeof info);
    parseRoutes(h, &info);
    if (info.gateway != 0) {
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(info.destination, 0u);
  EXPECT_EQ(info.gateway, htonl(0xC0000201));  // 192.0.2.1
  EXPECT_STREQ(info.ifname, "eth0");
}

// parseRoutes on hand-made messages: what it takes and what it leaves.
TEST(ParseRoutes, Messages) {
  struct Msg {
    nlmsghdr h;
    rtmsg r;
    rtattr a1;
    uint32_t v1;
    rtattr a2;
    uint32_t v2;
  };
  auto make = [](uint8_t family, uint8_t table) {
    Msg m{};
    m.h.nlmsg_len = sizeof m;
    m.h.nlmsg_type = RTM_NEWROUTE;
    m.r.rtm_family = family;
    m.r.rtm_table = table;
    m.a1 = {8, RTA_GATEWAY};
    m.v1 = htonl(0x0A000001);
    m.a2 = {8, RTA_DST};
    m.v2 = htonl(0xC6336400);
    return m;
  };
  RouteInfo info{};
  Msg m = make(AF_INET, RT_TABLE_MAIN);
  parseRoutes(&m.h, &info);
  EXPECT_EQ(info.gateway, htonl(0x0A000001));
  EXPECT_EQ(info.destination, htonl(0xC6336400));

  for (Msg other : {make(AF_INET6, RT_TABLE_MAIN), make(AF_INET, RT_TABLE_LOCAL)}) {
    RouteInfo untouched{};
    parseRoutes(&other.h, &untouched);
    EXPECT_EQ(untouched.gateway, 0u);
    EXPECT_EQ(untouched.destination, 0u);
  }

  // The message length bounds the walk: the second attribute lies outside.
  m.h.nlmsg_len = offsetof(Msg, a2);
  RouteInfo cut{};
  parseRoutes(&m.h, &cut);
  EXPECT_EQ(cut.gateway, htonl(0x0A000001));
  EXPECT_EQ(cut.destination, 0u);
  // An attribute claiming more than the message holds ends the walk.
  m = make(AF_INET, RT_TABLE_MAIN);
  m.a1.rta_len = 200;
  RouteInfo bad{};
  parseRoutes(&m.h, &bad);
  EXPECT_EQ(bad.gateway, 0u);
  EXPECT_EQ(bad.destination, 0u);
}

}  // namespace
