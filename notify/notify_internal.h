// What the notification files share: fixed paths, the pieces of a mail and
// of a trap, and the password cipher for any text length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "notify/mail_sender/protocol.h"

namespace quorlan::notify {

// Fixed places and programs.
// Every mail gets a fresh private directory made from this template
// (mkdtemp), holding its client configuration; the sender removes both.
inline constexpr const char kMailDirTemplate[] = "/tmp/.msmtprc.XXXXXX";
inline constexpr const char kTrapSender[] = "snmptrap";
// A silent SMTP server must not keep a detached sender alive for ever.
inline constexpr int kMailTimeoutSeconds = 30;

// The library's private directory (programs of its own), without a
// trailing "/"; "" when it cannot be told.
std::string private_dir();

// Messages of write_event are built in a buffer of this size.
inline constexpr size_t kEventTextSize = 412;

// Events of write_event.
inline constexpr int kEventConnect = 0;
inline constexpr int kEventDisconnect = 2;

// The SMTP settings of the network file that a mail uses.
struct SmtpSettings {
  std::string mode;  // "1": with authentication
  std::string server;
  std::string ssltls;  // "1": TLS (with authentication only)
  std::string user;
  std::string password;      // as stored: enciphered
  std::string mail_address;  // sender
  std::string port;
};

// Reads them from the network file; a missing key reads as "".
SmtpSettings read_smtp_settings();

// The text of the mail client's configuration for these settings, one
// account named "primary". The stored password is deciphered here.
std::string mail_config_text(const SmtpSettings& s);

// What is written to the mail client's standard input.
std::string mail_message(std::string_view subject, std::string_view body);

// The recipient text split at blanks, one address per element.
std::vector<std::string> split_recipients(std::string_view recipients);

// The text as one literal word for the command interpreter.
std::string shell_quote(std::string_view text);

// The argument text of a connect (true) or disconnect trap of a port. The
// destination and every value after it follow "--".
std::string trap_arguments(bool connect, std::string_view destination, int port,
                           std::string_view port_name);

// Whether the trap sender may be given `destination`: a host name, an IPv4
// or IPv6 address, optionally with a network transport before it ("udp:",
// "tcp6:" ...) and a port after it (":162", "[::1]:162").
bool valid_trap_destination(std::string_view destination);

// The cipher of the stored SMTP password over `len` bytes of `text`, in
// place. Key positions at or past `key_len` count as zero bytes.
void cipher(unsigned char* text, size_t len, const unsigned char* key, size_t key_len,
            int mode) noexcept;

}  // namespace quorlan::notify
