/*
 * Authentication and accounts: PAM service files, local account files,
 * RADIUS login. AuthSettings is declared in shm.h (it is part of PortConfig).
 */
#ifndef QUORLAN_AUTH_H
#define QUORLAN_AUTH_H

#include <stdint.h>
#include <stdio.h>

#include "quorlan/export.h"
#include "quorlan/shm.h"

QUORLAN_BEGIN_DECLS

/* ---- PAM configuration writer ------------------------------------------- */

/*
 * PAM service files in /etc/pam.d/ made from an authentication setting:
 * "au_port<N>" for serial port N, "webs" for the web server, "login" and
 * "sshd" for the command line. Each file is replaced atomically (temporary
 * file, then rename; an existing file keeps its mode), so a login reading it
 * sees the old stack or the new one.
 *
 * Codes: a port's `auth_type` is its position in the authentication-type
 * list (0 "none" ... 17 "LDAP Down Local"); the web and command-line lists
 * lack "none", so their stored codes are one less and are shifted up by one.
 * Any code outside its list gives the local template (pam_unix only).
 *
 * When `auth_server2` holds at most one character and `auth_server1` more,
 * the file names the first server twice and the first server's text is
 * copied into the record's `auth_server2` buffer, when it fits: a text in
 * the ConfigSegment heap takes at most its block's payload; any other
 * buffer at most 151 bytes (the longest setting, 150 characters, and NUL).
 *
 * A setting is refused (-1, no file touched, the record unchanged) when a
 * RADIUS server argument "<server>-<secret>-<timeout>" is longer than 199
 * characters, when one of its texts holds a line break, or when a text the
 * file places into a module option (a server, the secret, a realm, the
 * search base) holds a blank or a control character, which would end the
 * option and start another (also a syslog line, without the text).
 *
 * Files are created readable by all and written by root alone, whatever
 * the umask; one that carries the RADIUS or TACACS+ secret is root's alone
 * (0600), and an existing one that others could read loses its group and
 * other bits when rewritten (a syslog line says so). A caller running as
 * root writes only into a directory and a file owned by root that group
 * and others cannot write; any other counts as a file not written.
 */

/* PAM port number of the web server and command-line files. */
#define QUORLAN_PAM_SERVICE_PORT 255

/* Writes the file text for `auth` and `port` to `stream` (not closed).
 * 0, or -1 when the setting is refused (nothing written). */
QUORLAN_API int get_pam_cnf(FILE* stream, AuthSettings* auth, int port) QUORLAN_NOEXCEPT;

/* "/etc/pam.d/au_port<port>" from the AuthSettings of `record`. 0 without
 * touching anything when the record's pam_word_a or pam_word_b is zero; 0
 * when written; -1 when refused, or (after printing "\r\nError writing to
 * temporary file." on standard output) when the file cannot be written. */
QUORLAN_API int write_port_pam_conf(PortConfig* record, int port) QUORLAN_NOEXCEPT;

/* "/etc/pam.d/webs". 0, or -1 (no message) when refused or not written. */
QUORLAN_API int write_web_pam_conf(AuthSettings* auth) QUORLAN_NOEXCEPT;

/* "/etc/pam.d/login", then "/etc/pam.d/sshd". 0 when both were written;
 * -1 (no message) as soon as one is refused or not written. */
QUORLAN_API int write_cli_pam_conf(AuthSettings* auth) QUORLAN_NOEXCEPT;

/* ---- Local account files ------------------------------------------------- */

/*
 * The working account files "/tmp/cnf/etc/passwd" and "/tmp/cnf/etc/shadow".
 * Every change holds the lock of their directory that all the library's
 * writers take, and the exclusive record lock that other programs take on
 * the file it rewrites, and replaces the file atomically (owner, group and
 * mode kept); a password change also refreshes the "-" backup. Account
 * names are 1 to 64 letters, digits, '.', '_', '-' and '@', not starting
 * with '-', '+' or '.'; any other name is refused with the operation's
 * failure result and both files untouched. A caller running as root
 * writes only into a directory and files owned by root that group and
 * others cannot write: any other is refused with the operation's failure
 * result and a syslog line.
 *
 * The results of pw_encrypt and pwd_to_spwd are static storage overwritten
 * by the next call; none of these functions is for two threads at once.
 */

#define QUORLAN_PASSWD_FILE "/tmp/cnf/etc/passwd"
#define QUORLAN_SHADOW_FILE "/tmp/cnf/etc/shadow"

struct passwd;
struct spwd;

/* Adds an account without a password (locked until update_pwd): group
 * "admin" for group code "0", else "user"; shell "/bin/sh" (admin, shell
 * code "0"), "/usr/sbin/quorlanconfig" (admin, "1") or "/usr/sbin/portmenu";
 * the next free user id from 500. `password` is not used. Both files change
 * or neither (the shadow line is put back when the password line cannot
 * follow); a name found in one file only gets the line it lacks. 0 added
 * or completed; 1 not added (name refused or in both files, group missing,
 * a file not written). The file-creation mask is left as it was. */
QUORLAN_API int add_user(const char* name, const char* password, const char* group_code,
                         const char* shell_code) QUORLAN_NOEXCEPT;

/* Removes the account's line from both files; never "root". Always 0;
 * errno is 0 when no line of the account is left, and otherwise tells why
 * a file could not be rewritten (with a syslog line). */
QUORLAN_API int del_user(const char* name) QUORLAN_NOEXCEPT;

/* Sets the password field of every line of pw->pw_name in the shadow file
 * (the password file when there is no shadow file) to `hash`. 0 done; 1
 * failed: refused name, a hash holding ':' or a line break, no line of the
 * account with a password field, another writer holding the lock (the path
 * and the error text are printed on standard error), or a file not written.
 * The target is only ever replaced whole. */
QUORLAN_API int update_passwd(const struct passwd* pw, const char* hash) QUORLAN_NOEXCEPT;

/* Hashes `password` (at most 199 characters are used) with a fresh MD5
 * salt and stores it for `name`, which the working password file must hold
 * (the system's name service is not asked).
 * 0 done; -1 refused ("root", a refused name, null texts) or failed. */
QUORLAN_API int update_pwd(const char* name, const char* password) QUORLAN_NOEXCEPT;

/* update_pwd that also accepts "root". */
QUORLAN_API int update_root_pwd(const char* name, const char* password) QUORLAN_NOEXCEPT;

/* For a process running as user id 0: sets the password of user id 0's
 * account. -1 for any other process or a password under 4 characters. */
QUORLAN_API int update_curruser_pwd(const char* password) QUORLAN_NOEXCEPT;

/* A shadow record made from `pw` (changed today, maximum age 10000, the
 * other limits unset): static, overwritten by the next call; null for null. */
QUORLAN_API struct spwd* pwd_to_spwd(const struct passwd* pw) QUORLAN_NOEXCEPT;

/* crypt(clear, salt), at most 129 characters, in a static buffer; "" when
 * crypt fails or an argument is null. */
QUORLAN_API char* pw_encrypt(const char* clear, const char* salt) QUORLAN_NOEXCEPT;

/* ---- RADIUS login -------------------------------------------------------- */

#define QUORLAN_RADIUS_SERVER_SIZE 80
/* The longest user name (realm included) and password that go out whole,
 * and the longest "server:1812:secret" text of one attempt; longer ones are
 * refused, never cut. 253 is the most an attribute holds; 112 is the
 * password limit this interface has always had. */
#define QUORLAN_RADIUS_NAME_MAX 253
#define QUORLAN_RADIUS_PASSWORD_MAX 112
#define QUORLAN_RADIUS_TEXT_MAX 255
#define QUORLAN_RADIUS_SECRET_SIZE 256

/* The caller's server setting. The record may end after the secret's NUL:
 * the library reads no byte past it. */
typedef struct RadiusServerSettings {
  char server1[QUORLAN_RADIUS_SERVER_SIZE]; /* 0: first server, host or address */
  char server2[QUORLAN_RADIUS_SERVER_SIZE]; /* 80: second server */
  uint8_t reserved160;                      /* 160: not read */
  uint8_t timeout;                          /* 161: reply timeout, seconds; 0 means 1 */
  char secret[QUORLAN_RADIUS_SECRET_SIZE];  /* 162: shared secret of both servers */
} RadiusServerSettings;

QUORLAN_LAYOUT_ASSERT(offsetof(RadiusServerSettings, server2) == 80, "server2");
QUORLAN_LAYOUT_ASSERT(offsetof(RadiusServerSettings, timeout) == 161, "timeout");
QUORLAN_LAYOUT_ASSERT(offsetof(RadiusServerSettings, secret) == 162, "secret");

/* Authenticates `user` with `password` at server1, then, when that attempt
 * fails, at server2 (UDP port 1812; each attempt waits `timeout` seconds for
 * the reply, twice). A user name without "@" gets "@" and the client's
 * default realm appended when one is set. Only a reply from the server's own
 * address and port that is signed with the secret counts: its
 * Message-Authenticator and its Response Authenticator both right (a build
 * with QUORLAN_RADIUS_REQUIRE_MESSAGE_AUTHENTICATOR off also takes a reply
 * without a Message-Authenticator), and no Proxy-State in it; anything else
 * is dropped and the wait goes on. On an Access-Accept the local
 * account of `user` is created when missing (group and shell from the
 * reply's vendor attributes 100 and 101, each read only when it is present
 * once as a 4-byte integer) and given `password`; failures there are not
 * reported. `unused` is not read. Each call and attempt has its own socket:
 * processes may call it at the same time.
 * Results: 0 accepted; -1 when the request cannot be built (null arguments,
 * an empty user name, a user name of more than 253 characters, also with the
 * realm, a password of more than 112, a "server:1812:secret" text of more
 * than 255); otherwise the code of the second attempt: 2 rejected, 3
 * challenged (not answered), 1 timed out, -1 failed (the server cannot be
 * resolved or reached). */
QUORLAN_API int radius_login(const char* user, const char* password, const void* unused,
                             const RadiusServerSettings* settings) QUORLAN_NOEXCEPT;

/* Creates (add_user) and gives a password to (update_pwd) the local account
 * of a remote user; both results are ignored. A system account (a user id
 * below 1000 or 65534, unless add_user made it) is never changed: the
 * result is still 0, and a syslog line names the refusal. -1 without doing anything when
 * `name` is null or empty, or `password` or `shell_code` is null; else 0. */
QUORLAN_API int addSysUser(const char* name, const char* password, const char* group_code,
                           const char* shell_code) QUORLAN_NOEXCEPT;

QUORLAN_END_DECLS

#endif
