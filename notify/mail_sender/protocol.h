// What send_email_msg and its detached sender program agree on: the names
// in the mail's private directory, the client, its account, and where the
// sender program is found.
#pragma once

namespace quorlan::notify {

// The private directory holds the client's configuration and the message
// the client reads as its standard input.
inline constexpr char kMailConfigName[] = "msmtprc";
inline constexpr char kMailMessageName[] = "message";
inline constexpr char kMailAccount[] = "primary";
inline constexpr char kMailClient[] = "msmtp";

// The sender program, in the library's private directory: "quorlan/" in
// the directory the shared library is in (so an install in any prefix
// finds its own), installed and built alike.
inline constexpr char kPrivateDirName[] = "quorlan";
inline constexpr char kMailSenderName[] = "mail-sender";

}  // namespace quorlan::notify
