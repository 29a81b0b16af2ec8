// The SMTP settings of the network file and the mail client's configuration
// and message made from them.
#include <string>

#include "build_config.h"
#include "conf/cnf_file.h"
#include "notify/notify_internal.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"

namespace quorlan::notify {

namespace {

// A setting of the catalogue, read from the file its record names.
std::string setting(const ParamDef& p) {
  return conf::read_value(std::string(QUORLAN_CNF_ROOT) + p.file, p.key).value_or(std::string());
}

// A configuration value ends at a line end, so that no value (the
// deciphered password above all) can add lines to the configuration.
std::string_view one_line(std::string_view v) { return v.substr(0, v.find_first_of("\r\n")); }

void line(std::string& out, std::string_view directive, std::string_view value) {
  out.append(directive).append(" ").append(one_line(value)).append("\n");
}

std::string deciphered(std::string stored) {
  enc_dec(stored.data(), 1, QUORLAN_SMTP_KEY);
  // A zero byte made by deciphering ends the password, as it would in C.
  return std::string(stored.c_str());
}

}  // namespace

SmtpSettings read_smtp_settings() {
  SmtpSettings s;
  // Network Management > Server > SMTP: 2521 primary server, 2523 mode,
  // 2524 mail address, 2525 user, 2526 password, 2527 port, 2528 TLS.
  s.mode = setting(paralist2523);
  s.server = setting(paralist2521);
  s.ssltls = setting(paralist2528);
  s.user = setting(paralist2525);
  s.password = setting(paralist2526);
  s.mail_address = setting(paralist2524);
  s.port = setting(paralist2527);
  return s;
}

std::string mail_config_text(const SmtpSettings& s) {
  const bool auth = s.mode == "1";
  std::string out;
  line(out, "account", kMailAccount);
  line(out, "host", s.server);
  out.append("syslog on\n");
  line(out, "timeout", std::to_string(kMailTimeoutSeconds));
  if (auth && s.ssltls == "1") {
    out.append("tls on\n");
    out.append("tls_certcheck on\n");
    line(out, "tls_trust_file", QUORLAN_TLS_TRUST_FILE);
  }
  if (auth) {
    out.append("auth login\n");
    line(out, "user", s.user);
    // Quoted, so that the client keeps blanks at either end of it; it takes
    // the text between the outer quotes literally.
    out.append("password \"").append(one_line(deciphered(s.password))).append("\"\n");
  }
  line(out, "from", s.mail_address);
  line(out, "port", s.port);
  return out;
}

std::string mail_message(std::string_view subject, std::string_view body) {
  std::string header(subject);
  // A line end in the subject would start a header line of its own.
  for (char& c : header)
    if (c == '\r' || c == '\n') c = ' ';
  std::string out = "Subject:";
  out.append(header).append(" \n\n ").append(body).append(" \n\n");
  return out;
}

std::vector<std::string> split_recipients(std::string_view recipients) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < recipients.size()) {
    size_t end = recipients.find_first_of(" \t", pos);
    if (end == std::string_view::npos) end = recipients.size();
    if (end > pos) out.emplace_back(recipients.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

}  // namespace quorlan::notify
