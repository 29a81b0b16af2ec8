/*
 * Shared database: the ConfigSegment (header, per-port records, log
 * configuration blocks, heap) attached at a fixed address in every process,
 * the RuntimeSegment (the log area, see sensor.h), the numbered locks of the
 * shared semaphore set, and the caller's per-connection record.
 *
 * Every record here is shared byte for byte with other programs: offsets
 * are pinned below. Fields that point into the ConfigSegment are 32-bit
 * addresses on every host (the segment lies below 4 GiB); turn them into
 * pointers with quorlan_ptr() and back with quorlan_addr().
 */
#ifndef QUORLAN_SHM_H
#define QUORLAN_SHM_H

#include <stddef.h>
#include <stdint.h>

#include "quorlan/export.h"

QUORLAN_BEGIN_DECLS

/* ---- Keys, sizes, numbers ----------------------------------------------- */

#define QUORLAN_CFG_SHM_KEY 0xF012345Cu /* also the header's magic word */
#define QUORLAN_CFG_MAGIC 0xF012345Cu
#define QUORLAN_RT_SHM_KEY 0xDBBCEDDBu
#define QUORLAN_CFG_ATTACH_ADDR 0x3FF00000u
#define QUORLAN_CFG_HEADER_SIZE 36824u /* the heap starts here */
#define QUORLAN_RT_SHM_SIZE 396048u
#define QUORLAN_MAX_PORTS 64 /* records 0..64 fit the header */

#define QUORLAN_SEM_ATTACH 64 /* guards the attach flag */
#define QUORLAN_SEM_LOG 68    /* the log lock */
#define QUORLAN_SEM_COUNT 69  /* the set holds at least this many */

/* A 32-bit address in the ConfigSegment (0: none). */
typedef uint32_t quorlan_addr_t;

static inline void* quorlan_ptr(quorlan_addr_t a) { return (void*)(uintptr_t)a; }
static inline quorlan_addr_t quorlan_addr(const void* p) { return (quorlan_addr_t)(uintptr_t)p; }

/* ---- Authentication setting of one place (13 words) --------------------- */

typedef struct AuthSettings {
  int32_t auth_type;               /* word 1: authentication-type code */
  int32_t reserved2;               /* word 2 */
  quorlan_addr_t auth_server1;     /* word 3: text */
  quorlan_addr_t auth_server2;     /* word 4: writable text buffer */
  int32_t reserved5;               /* word 5 */
  int32_t timeout;                 /* word 6: RADIUS timeout, seconds */
  int32_t retry;                   /* word 7: RADIUS retry count */
  int32_t reserved8;               /* word 8 */
  quorlan_addr_t ldap_search_base; /* word 9: text */
  int32_t reserved10;              /* word 10 */
  quorlan_addr_t auth_realm1;      /* word 11: text */
  quorlan_addr_t auth_realm2;      /* word 12: text */
  quorlan_addr_t secret;           /* word 13: text */
} AuthSettings;

QUORLAN_LAYOUT_ASSERT(sizeof(AuthSettings) == 52, "AuthSettings is 13 words");
QUORLAN_LAYOUT_ASSERT(offsetof(AuthSettings, auth_server1) == 8, "word 3");
QUORLAN_LAYOUT_ASSERT(offsetof(AuthSettings, timeout) == 20, "word 6");
QUORLAN_LAYOUT_ASSERT(offsetof(AuthSettings, ldap_search_base) == 32, "word 9");
QUORLAN_LAYOUT_ASSERT(offsetof(AuthSettings, secret) == 48, "word 13");

/* ---- Per-port record (464 bytes at header offset 3300 + 464 * p) -------- */

/* Codes of the serial fields of PortConfig, as the configuration's option
 * lists number them. A value none of these names reads as the default:
 * data_bits other than 0..2 is 8 bits, stop_bits other than 1 one stop bit,
 * parity and flow other than 1 or 2 none. */
#define QUORLAN_DATA_BITS_5 0
#define QUORLAN_DATA_BITS_6 1
#define QUORLAN_DATA_BITS_7 2
#define QUORLAN_DATA_BITS_8 3
#define QUORLAN_STOP_BITS_1 0
#define QUORLAN_STOP_BITS_2 1
#define QUORLAN_PARITY_NONE 0
#define QUORLAN_PARITY_ODD 1
#define QUORLAN_PARITY_EVEN 2
#define QUORLAN_FLOW_NONE 0
#define QUORLAN_FLOW_HARDWARE 1     /* RTS/CTS */
#define QUORLAN_FLOW_SOFTWARE 2     /* XON/XOFF */
#define QUORLAN_PORT_TYPE_DIAL_IN 2 /* port_type whose modem lines count */

typedef struct PortConfig {
  int32_t number;                    /* 0 */
  int32_t remote_tty;                /* 4 */
  uint8_t reserved8[8];              /* 8 */
  quorlan_addr_t device;             /* 16 */
  int32_t pam_word_a;                /* 20: PAM file written only when both are set */
  quorlan_addr_t name;               /* 24 */
  int32_t port_type;                 /* 28: QUORLAN_PORT_TYPE_DIAL_IN */
  uint8_t reserved32[12];            /* 32 */
  quorlan_addr_t address_text;       /* 44 */
  int32_t pam_word_b;                /* 48 */
  uint8_t reserved52[24];            /* 52 */
  int32_t port_char;                 /* 76 */
  uint8_t reserved80[20];            /* 80 */
  int32_t tcp_port;                  /* 100 */
  uint8_t reserved104[12];           /* 104 */
  int32_t speed;                     /* 116: speed code (serial.h) */
  int32_t data_bits;                 /* 120: QUORLAN_DATA_BITS_* */
  int32_t stop_bits;                 /* 124: QUORLAN_STOP_BITS_* */
  int32_t parity;                    /* 128: QUORLAN_PARITY_* */
  int32_t flow;                      /* 132: QUORLAN_FLOW_* */
  uint8_t reserved136[36];           /* 136 */
  int32_t modem;                     /* 172 */
  quorlan_addr_t modem_text;         /* 176 */
  uint8_t reserved180[64];           /* 180 */
  int32_t no_hangup_a;               /* 244 */
  uint8_t reserved248[24];           /* 248 */
  AuthSettings auth;                 /* 272 */
  uint8_t reserved324[8];            /* 324 */
  uint32_t host_address;             /* 332: network byte order */
  uint8_t reserved336[12];           /* 336 */
  uint32_t mask;                     /* 348: network byte order */
  int32_t value_t;                   /* 352 */
  int32_t value_r;                   /* 356 */
  uint8_t reserved360[8];            /* 360 */
  quorlan_addr_t banner;             /* 368 */
  uint8_t reserved372[40];           /* 372 */
  int32_t aux_value;                 /* 412 */
  uint8_t reserved416[8];            /* 416 */
  int32_t no_hangup_b;               /* 424 */
  uint8_t reserved428[4];            /* 428 */
  int32_t mail_on_disconnect;        /* 432 */
  int32_t trap_on_disconnect;        /* 436 */
  quorlan_addr_t disconnect_mail_to; /* 440 */
  quorlan_addr_t disconnect_trap_to; /* 444 */
  int32_t mail_on_connect;           /* 448 */
  int32_t trap_on_connect;           /* 452 */
  quorlan_addr_t connect_mail_to;    /* 456 */
  quorlan_addr_t connect_trap_to;    /* 460 */
} PortConfig;

QUORLAN_LAYOUT_ASSERT(sizeof(PortConfig) == 464, "PortConfig is 464 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, device) == 16, "device");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, pam_word_a) == 20, "pam_word_a");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, name) == 24, "name");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, port_type) == 28, "port_type");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, address_text) == 44, "address_text");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, pam_word_b) == 48, "pam_word_b");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, port_char) == 76, "port_char");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, tcp_port) == 100, "tcp_port");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, speed) == 116, "speed");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, flow) == 132, "flow");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, modem) == 172, "modem");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, modem_text) == 176, "modem_text");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, no_hangup_a) == 244, "no_hangup_a");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, auth) == 272, "auth");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, host_address) == 332, "host_address");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, mask) == 348, "mask");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, value_r) == 356, "value_r");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, banner) == 368, "banner");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, aux_value) == 412, "aux_value");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, no_hangup_b) == 424, "no_hangup_b");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, mail_on_disconnect) == 432, "mail_on_disconnect");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, disconnect_trap_to) == 444, "disconnect_trap_to");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, mail_on_connect) == 448, "mail_on_connect");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConfig, connect_trap_to) == 460, "connect_trap_to");

/* ---- ConfigSegment header (36824 bytes; the heap follows) -------------- */

typedef struct ConfigSegment {
  uint32_t magic;                          /* 0 */
  int32_t semaphore_set;                   /* 4 */
  uint32_t reserved8;                      /* 8 */
  int32_t attach_flag;                     /* 12 */
  uint8_t reserved16[1272];                /* 16 */
  quorlan_addr_t host_name;                /* 1288: heap text (banner %h) */
  uint8_t reserved1292[20];                /* 1292 */
  uint32_t unit_address;                   /* 1312: network byte order */
  uint8_t reserved1316[1984];              /* 1316 */
  PortConfig ports[QUORLAN_MAX_PORTS + 1]; /* 3300 */
  uint8_t reserved33460[3332];             /* 33460 */
  uint8_t eventlog_config[8];              /* 36792 */
  uint8_t datalog_config[12];              /* 36800: byte 0 is the full-log policy */
  quorlan_addr_t used_list;                /* 36812: first allocated heap block */
  quorlan_addr_t free_list;                /* 36816: first free heap block */
  uint32_t reserved36820;                  /* 36820 */
} ConfigSegment;

QUORLAN_LAYOUT_ASSERT(sizeof(ConfigSegment) == QUORLAN_CFG_HEADER_SIZE, "header size");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, semaphore_set) == 4, "semaphore_set");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, attach_flag) == 12, "attach_flag");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, host_name) == 1288, "host_name");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, unit_address) == 1312, "unit_address");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, ports) == 3300, "ports");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, eventlog_config) == 36792, "eventlog_config");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, datalog_config) == 36800, "datalog_config");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, used_list) == 36812, "used_list");
QUORLAN_LAYOUT_ASSERT(offsetof(ConfigSegment, free_list) == 36816, "free_list");

/* Size of a ConfigSegment with a heap of `kilobytes`. */
#define QUORLAN_CFG_SHM_SIZE(kilobytes) (QUORLAN_CFG_HEADER_SIZE + 1024u * (kilobytes))

/* ---- Heap block header (16 bytes before every payload) ----------------- */

typedef struct ShmBlock {
  uint32_t tag;        /* given at allocation; 0 for shm_strdup texts */
  int32_t refcount;    /* 1 after allocation */
  int32_t size;        /* whole block, header included; multiple of 16 */
  quorlan_addr_t next; /* next block of the same list, 0 at the end */
} ShmBlock;

QUORLAN_LAYOUT_ASSERT(sizeof(ShmBlock) == 16, "heap block header is 16 bytes");

/* ---- Caller's per-connection record (13236 bytes) ----------------------- */

#define QUORLAN_LOGIN_SIZE 12992
#define QUORLAN_INFO_TEXT_SIZE 108

typedef struct PortConnection {
  int32_t reserved0;                      /* 0 */
  int32_t state;                          /* 4 */
  char login[QUORLAN_LOGIN_SIZE];         /* 8 */
  char info_text[QUORLAN_INFO_TEXT_SIZE]; /* 13000: banner %c */
  int32_t port_char;                      /* 13108 */
  int32_t port_number;                    /* 13112 */
  int32_t remote_port;                    /* 13116 */
  int32_t reserved13120;                  /* 13120 */
  uint32_t host_address;                  /* 13124 */
  uint32_t remote_address;                /* 13128 */
  uint32_t unit_address;                  /* 13132 */
  uint32_t mask;                          /* 13136 */
  int32_t value_t;                        /* 13140 */
  int32_t value_r;                        /* 13144 */
  int32_t value_I;                        /* 13148 */
  int32_t value_T;                        /* 13152 */
  int32_t aux_value;                      /* 13156 */
  uint8_t reserved13160[76];              /* 13160 */
} PortConnection;

QUORLAN_LAYOUT_ASSERT(sizeof(PortConnection) == 13236, "PortConnection is 13236 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, state) == 4, "state");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, login) == 8, "login");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, info_text) == 13000, "info_text");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, port_char) == 13108, "port_char");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, port_number) == 13112, "port_number");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, remote_port) == 13116, "remote_port");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, host_address) == 13124, "host_address");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, remote_address) == 13128, "remote_address");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, unit_address) == 13132, "unit_address");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, mask) == 13136, "mask");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, value_t) == 13140, "value_t");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, value_T) == 13152, "value_T");
QUORLAN_LAYOUT_ASSERT(offsetof(PortConnection, aux_value) == 13156, "aux_value");

/* ---- Segments, locks, connection records -------------------------------- */

/*
 * Attaching. One program creates the segments with shm_init(kilobytes) and
 * then, outside this library, makes the semaphore set (QUORLAN_SEM_COUNT
 * semaphores, each at 1), stores its identifier in the header, lays out
 * the heap as one free block, fills the header and the port records and
 * writes the magic word last. Every other program attaches with
 * shm_init(-1) or con_init; attaching is idempotent within a process.
 * Segments are never detached or removed by the library.
 */

struct LogArea; /* the RuntimeSegment's layout: sensor.h */

/* The attached ConfigSegment; all bits set until the first attach. */
QUORLAN_API extern ConfigSegment* ser_shmem;
/* The log area (start of the RuntimeSegment); null until attached. */
QUORLAN_API extern struct LogArea* mylog;
/* The event log (8 bytes) and data log (12 bytes) configuration blocks of
 * the ConfigSegment; null until attached. */
QUORLAN_API extern uint8_t* eventlog_config;
QUORLAN_API extern uint8_t* datalog_config;
/* Kept for the calling programs; the library never touches them. */
QUORLAN_API extern void* pconf;                      /* starts null */
QUORLAN_API extern unsigned char dyn_dns_conf_t[36]; /* starts all zeros */

/* kilobytes >= 0: creates both segments (ConfigSegment with a heap of that
 * many kilobytes, both permissions 0666) and fails when either exists;
 * kilobytes < 0: attaches the existing ones, and fails while the magic word
 * is missing (a later call completes the attach). The ConfigSegment is
 * mapped at QUORLAN_CFG_ATTACH_ADDR or not at all. Result: the
 * ConfigSegment's identifier, or -1. A heap that would reach past 4 GiB is
 * refused with -1. */
QUORLAN_API int shm_init(int kilobytes) QUORLAN_NOEXCEPT;

/* Identifier of the existing RuntimeSegment, or -1; never creates. */
QUORLAN_API int get_rt_shm_id(void) QUORLAN_NOEXCEPT;

/* Stores the three log pointers (mylog, eventlog_config, datalog_config)
 * and does nothing else. shm_init calls it. */
QUORLAN_API void init_log(void* log_area, void* eventlog_block,
                          void* datalog_block) QUORLAN_NOEXCEPT;

/* The set's identifier is read from the header once per operation and
 * used only when the set belongs to the segment's creator: a set planted
 * there by anyone else fails the operation as a failed semop does (the
 * message names EPERM).
 *
 * One guarded access to a shared word under semaphore n (taken without
 * SEM_UNDO, held across the access only). set != 0 stores value, set == 0
 * reads the word. A failed semaphore operation is reported on standard
 * error ("shm_get_set_val semop -1: ..." / "... semop 1: ...") and the
 * access still happens. Result: the value stored or read. */
QUORLAN_API int shm_get_set_val(int value, int32_t* word, int set, int n) QUORLAN_NOEXCEPT;

/* Take (shm_signal) or release (shm_unsignal) semaphore n of the shared
 * set with SEM_UNDO, so a holder that dies gives the lock back. An
 * interrupted wait is restarted; any other failure is reported on standard
 * error ("shm_signal semop -1: ..." / "shm_unsignal semop 1: ...") and the
 * call returns without the change. The lock does not count its owner:
 * taking it twice blocks. Before an attach every operation fails. */
QUORLAN_API void shm_signal(int n) QUORLAN_NOEXCEPT;
QUORLAN_API void shm_unsignal(int n) QUORLAN_NOEXCEPT;
/* shm_signal / shm_unsignal; result always 0. */
QUORLAN_API int db_lock(int n) QUORLAN_NOEXCEPT;
QUORLAN_API int db_unlock(int n) QUORLAN_NOEXCEPT;

/* The attached ConfigSegment (all bits set before an attach) and
 * RuntimeSegment (null before an attach). */
QUORLAN_API ConfigSegment* db_get_cfg(void) QUORLAN_NOEXCEPT;
QUORLAN_API void* db_get_rt(void) QUORLAN_NOEXCEPT;

/* Attaches (shm_init(-1)), sets the attach flag and waits until it reads
 * 1 under semaphore QUORLAN_SEM_ATTACH. port < 0: returns port, the record
 * untouched. Otherwise clears *conn and fills it from the port's record
 * (empty login, mask 0 read as 255.255.255.255) and returns port. -1 when
 * the attach fails, conn is null or record `port` lies outside the
 * segment; the record is then untouched. */
QUORLAN_API int con_init(int port, PortConnection* conn) QUORLAN_NOEXCEPT;

/* ---- Shared heap --------------------------------------------------------- */

/*
 * A best-fit allocator over the heap of the ConfigSegment: free blocks in
 * address order (neighbours merged), allocated blocks on a second list,
 * reference-counted payloads. Pointers are valid in every process. The
 * heap takes no lock: callers that may race serialise with db_lock. Any
 * process may write the heap: each header word is read once and checked
 * before it is used, so a damaged or changing heap makes a call refuse or
 * do less, never write outside the heap.
 */

/* A zero-filled payload of at least `size` bytes (0 counts as 1), from a
 * block of the smallest fitting size (the lowest address among equals),
 * reference count 1; null when nothing fits, the request cannot be
 * represented, or the segment is not attached. */
QUORLAN_API void* shm_malloc(unsigned size, uint32_t tag) QUORLAN_NOEXCEPT;

/* A heap copy of `text` (tag 0), or null. */
QUORLAN_API char* shm_strdup(const char* text) QUORLAN_NOEXCEPT;

/* One reference more / one less (the block is freed at zero). An address
 * that is not the payload of an allocated block of this heap (outside it,
 * misaligned, already freed, null) changes nothing. */
QUORLAN_API void shm_inc_count(void* p) QUORLAN_NOEXCEPT;
QUORLAN_API void shm_free_str(void* p) QUORLAN_NOEXCEPT;

/* Merges the free block `block` with its free-list successor when the two
 * touch; does nothing for a header outside the heap. */
QUORLAN_API void shm_group_str(ShmBlock* block) QUORLAN_NOEXCEPT;

QUORLAN_END_DECLS

#endif
