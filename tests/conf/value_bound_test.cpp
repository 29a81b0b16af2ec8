// read_conf writes no more than the key's max_len + 1 bytes: a caller's
// buffer sized from the schema is never overrun.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conf/schema.h"
#include "quorlan/conf.h"
#include "testbed/util.h"

namespace {

const std::string kFile = "/tmp/cnf/.cnf/ports/port1.cnf";

struct Bound {
  const char* key;
  size_t max_len;
};

const Bound kBounds[] = {
    {"port->configuration->serial-parameter->baudrate", 6},  // max_len, not size
    {"port->configuration->port-setting->discon_seq", 1},
    {"network->interface2->tcp_keepalive_time", 4},
    {"system->unit->name", 50},
    {"port->configuration->port-setting->port_name", 150},
    // Numbered list keys take their list's length.
    {"port->configuration->access_list->user_name3", 150},
    {"port->configuration->access_list->group_name12", 150},
    {"system->group*2->groupname", 150},
    {"system->group*2->user*10->username", 150},
    // Keys the schema does not name keep the largest bound.
    {"board->port_no", 150},
    {"sensor->configuration->user*0->name", 150},
    {"port->configuration->port-setting->timeout5", 150},
};

TEST(ValueBound, ReadConfStopsAtTheKeysLength) {
  for (const Bound& b : kBounds) {
    SCOPED_TRACE(b.key);
    EXPECT_EQ(quorlan::conf::schema::value_limit(b.key), b.max_len + 1);
    for (size_t len : {b.max_len, b.max_len + 1}) {
      const std::string value(len, 'v');
      quorlan::testbed::write_file(kFile, std::string("a=1\n") + b.key + "=" + value + "\n");
      // The buffer the schema asks for, and guard bytes behind it.
      std::string buf(b.max_len + 1 + 16, '#');
      int rc = read_conf(kFile.c_str(), b.key, buf.data());
      EXPECT_EQ(buf.substr(b.max_len + 1), std::string(16, '#')) << "written past the bound";
      if (len == b.max_len) {
        EXPECT_EQ(rc, 0);
        EXPECT_STREQ(buf.c_str(), value.c_str());
      } else {
        EXPECT_EQ(rc, -1) << "a value longer than the key may hold";
        EXPECT_STREQ(buf.c_str(), "");
      }
    }
  }
}

// Settings without a default have no value until one is written.
TEST(ValueBound, NoDefaultMeansNoValue) {
  quorlan::testbed::write_file(kFile, "");
  char value[QUORLAN_CONF_VALUE_MAX];
  EXPECT_EQ(paralist118111.default_value, nullptr);
  EXPECT_EQ(read_conf(kFile.c_str(), "port->configuration->access_list->user_name0", value), -1);
  EXPECT_STREQ(value, "");
}

}  // namespace
