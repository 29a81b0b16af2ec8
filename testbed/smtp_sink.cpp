/*
 * Runs a small Python mail server as a child process and reads back what it received through files
 * in a private temporary directory. The constructor writes the script, makes a certificate if
 * asked, starts the child and waits for its ready file, so a constructed sink already accepts
 * connections. The file names and the record layout in kScript must stay in step with what mails()
 * and auth_attempts() parse. Queries read the files afresh, and the destructor ends the process
 * before it deletes the directory.
 */
#include "testbed/smtp_sink.h"

#include <stdlib.h>

#include <stdexcept>

#include "testbed/split.h"

namespace quorlan::testbed {

namespace {

// Mail N is written to mail.N as fields separated by NUL bytes: sender,
// recipients (separated by 0x1f), login, "1" under TLS, then the message.
// The sink renames each file into place, so a test never reads half a mail.
const char kScript[] = R"PY(
import os, signal, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

out, port, user, password, cert = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
count = [0]

class Keep:
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        login = session.auth_data.decode('latin-1') if isinstance(session.auth_data, bytes) else ''
        fields = [envelope.mail_from, '\x1f'.join(envelope.rcpt_tos), login,
                  '1' if session.ssl is not None else '0']
        blob = '\0'.join(fields).encode('latin-1') + b'\0' + envelope.original_content
        path = os.path.join(out, 'mail.%d' % count[0])
        with open(path + '.part', 'wb') as f:
            f.write(blob)
        os.rename(path + '.part', path)
        return '250 OK'

def authenticate(server, session, envelope, mechanism, data):
    if not isinstance(data, LoginPassword):
        return AuthResult(success=False, handled=False)
    with open(os.path.join(out, 'auth'), 'ab') as f:
        f.write(data.password + b'\0')
    ok = data.login.decode('latin-1') == user and data.password.decode('latin-1') == password
    return AuthResult(success=ok, handled=False, auth_data=data.login if ok else None)

options = dict(hostname='127.0.0.1', port=port, authenticator=authenticate,
               auth_require_tls=False)
if cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert + '.crt', cert + '.key')
    options['tls_context'] = context
controller = Controller(Keep(), **options)
controller.start()
open(os.path.join(out, 'ready'), 'w').close()
signal.sigwait({signal.SIGTERM, signal.SIGINT})
controller.stop()
)PY";

}  // namespace

SmtpSink::SmtpSink(const Options& options) {
  char dir[] = "/tmp/smtp-sink.XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  write_file(dir_ + "/sink.py", kScript);
  std::string cert;
  if (options.starttls) {
    // A path without extension: the script appends .crt and .key itself. Left empty, it makes the
    // script skip the TLS context, so STARTTLS is not offered.
    cert = dir_ + "/server";
    RunResult r =
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1", "-keyout", cert + ".key", "-out", cert + ".crt"});
    if (r.status != 0) throw std::runtime_error("openssl req: " + r.err);
  }
  port_ = free_tcp_port();
  child_ = Child({"/usr/bin/python3", dir_ + "/sink.py", dir_, std::to_string(port_), options.user,
                  options.password, cert},
                 dir_ + "/log");
  // A script that dies early also ends the wait, so a failed start need not take the full limit.
  // The second look at the ready file tells the two outcomes apart.
  if (!wait_until([&] { return exists(dir_ + "/ready") || !child_.running(); }, kPeerLimit) ||
      !exists(dir_ + "/ready"))
    throw std::runtime_error("the SMTP sink did not start: " +
                             read_file(dir_ + "/log").value_or(""));
}

SmtpSink::~SmtpSink() {
  child_.stop();
  remove_tree(dir_);
}

std::string SmtpSink::certificate() const { return read_file(dir_ + "/server.crt").value_or(""); }

// Mails are numbered from 1 without gaps, so the first missing file ends the list.
std::vector<SmtpMail> SmtpSink::mails() const {
  std::vector<SmtpMail> out;
  for (int i = 1;; ++i) {
    auto blob = read_file(dir_ + "/mail." + std::to_string(i));
    if (!blob) return out;
    auto fields = split(*blob, '\0');
    // A message may hold NUL bytes of its own, so more than five parts are fine; fewer mean that
    // one of the four separators is missing.
    if (fields.size() < 5) throw std::runtime_error("malformed mail record");
    SmtpMail m;
    m.from = fields[0];
    m.to = split(fields[1], '\x1f');
    m.login = fields[2];
    m.tls = fields[3] == "1";
    // The message is everything after the fourth NUL.
    size_t pos = 0;
    // For "a", "b", no login, "0" and then the message, pos goes 2, 4, 5, 7, and the message
    // starts at byte 7. The size check above guarantees that each find succeeds.
    for (int f = 0; f < 4; ++f) pos = blob->find('\0', pos) + 1;
    m.data = blob->substr(pos);
    out.push_back(std::move(m));
  }
}

std::vector<std::string> SmtpSink::auth_attempts() const {
  auto text = read_file(dir_ + "/auth");
  if (!text || text->empty()) return {};
  // Each password ends with a NUL, so the last one is dropped to avoid an extra empty part. A lone
  // NUL still yields one entry, an attempt with an empty password.
  auto out = split(text->substr(0, text->size() - 1), '\0');
  return out;
}

bool SmtpSink::wait_for(size_t n, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return mails().size() >= n; }, timeout);
}

}  // namespace quorlan::testbed
