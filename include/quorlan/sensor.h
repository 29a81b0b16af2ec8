/*
 * Sensors and logs: the sensor table, value formatting, the event log, the
 * sensor data log and the alerts.
 *
 * The log area is the whole RuntimeSegment; its layout is shared byte for
 * byte with every program that attaches it.
 */
#ifndef QUORLAN_SENSOR_H
#define QUORLAN_SENSOR_H

#include <stddef.h>
#include <stdint.h>

#include "quorlan/export.h"
#include "quorlan/shm.h"

QUORLAN_BEGIN_DECLS

/* ---- The log area (RuntimeSegment, 396048 bytes) ------------------------- */




#define QUORLAN_LOG_SLOTS 1000
#define QUORLAN_LOG_TEXT_SIZE 300
#define QUORLAN_DATALOG_TEXT_SIZE 67

typedef struct LogFileEntry {
  int32_t time;                     /* 0: seconds since the epoch, 0 unknown */
  uint8_t cause;                    /* 4 */
  uint8_t pad5[3];                  /* 5 */
  float value;                      /* 8 */
  char text[QUORLAN_LOG_TEXT_SIZE]; /* 12 */
} LogFileEntry;

typedef struct EventLogState {
  int32_t count;    /* 0: entries in slots 0..count-1 */
  uint8_t unused4;  /* 4 */
  uint8_t status1;  /* 5 */
  uint8_t status2;  /* 6 */
  uint8_t unused7;  /* 7 */
} EventLogState;

typedef struct DataLogFileEntry {
  uint8_t sensor;                        /* 0 */
  uint8_t pad1[3];                       /* 1 */
  int32_t time;                          /* 4 */
  uint16_t type;                         /* 8 */
  uint8_t pad10[2];                      /* 10 */
  float value;                           /* 12 */
  uint8_t fahrenheit;                    /* 16 */
  char text[QUORLAN_DATALOG_TEXT_SIZE];  /* 17 */
} DataLogFileEntry;

typedef struct DataLogState {
  int32_t next_slot;        /* 0 */
  uint8_t status1;          /* 4 */
  uint8_t status2;          /* 5 */
  uint8_t unused6;          /* 6 */
  uint8_t full_alert_sent;  /* 7 */
  uint8_t unused8[4];       /* 8 */
  int32_t full_alert_time;  /* 12 */
  int32_t count;            /* 16 */
  uint8_t unused20[20];     /* 20 */
} DataLogState;

typedef struct LogArea {
  LogFileEntry events[QUORLAN_LOG_SLOTS];     /* 0 */
  EventLogState event_state;                  /* 312000 */
  DataLogFileEntry data[QUORLAN_LOG_SLOTS];   /* 312008 */
  DataLogState data_state;                    /* 396008 */
} LogArea;

QUORLAN_LAYOUT_ASSERT(sizeof(float) == 4, "IEEE 754 single precision");
QUORLAN_LAYOUT_ASSERT(sizeof(LogFileEntry) == 312, "LogFileEntry is 312 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(LogFileEntry, cause) == 4, "cause");
QUORLAN_LAYOUT_ASSERT(offsetof(LogFileEntry, value) == 8, "value");
QUORLAN_LAYOUT_ASSERT(offsetof(LogFileEntry, text) == 12, "text");
QUORLAN_LAYOUT_ASSERT(sizeof(EventLogState) == 8, "EventLogState is 8 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(EventLogState, status1) == 5, "status1");
QUORLAN_LAYOUT_ASSERT(sizeof(DataLogFileEntry) == 84, "DataLogFileEntry is 84 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogFileEntry, time) == 4, "time");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogFileEntry, type) == 8, "type");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogFileEntry, value) == 12, "value");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogFileEntry, fahrenheit) == 16, "fahrenheit");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogFileEntry, text) == 17, "text");
QUORLAN_LAYOUT_ASSERT(sizeof(DataLogState) == 40, "DataLogState is 40 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogState, full_alert_sent) == 7, "full_alert_sent");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogState, full_alert_time) == 12, "full_alert_time");
QUORLAN_LAYOUT_ASSERT(offsetof(DataLogState, count) == 16, "count");
QUORLAN_LAYOUT_ASSERT(offsetof(LogArea, event_state) == 312000, "event_state");
QUORLAN_LAYOUT_ASSERT(offsetof(LogArea, data) == 312008, "data");
QUORLAN_LAYOUT_ASSERT(offsetof(LogArea, data_state) == 396008, "data_state");
QUORLAN_LAYOUT_ASSERT(sizeof(LogArea) == QUORLAN_RT_SHM_SIZE, "the log area fills the segment");

/* ---- Event log ----------------------------------------------------------- */

/*
 * The stored event log: entries in slots 0 .. count - 1 of the log area,
 * reached through the pointers that attaching sets (mylog, eventlog_config,
 * datalog_config). Changes hold the log lock (semaphore QUORLAN_SEM_LOG);
 * the getter and the two start-up operations take no lock. A count outside
 * 0 .. QUORLAN_LOG_SLOTS in the shared state is read as the nearest bound,
 * so no operation reaches past the slot array. Before the segments are
 * attached (null pointers) the operations touch nothing: getters answer
 * null, the removals 0.
 */

#include <time.h>

/* Cause codes of LogFileEntry.cause and AddLogFileEntry. */
enum {
  QUORLAN_CAUSE_LOGIN = 0,
  QUORLAN_CAUSE_LOGOUT = 1,
  QUORLAN_CAUSE_ALARM = 2,
  QUORLAN_CAUSE_RETURN_BETWEEN_THRESHOLDS = 3,
  QUORLAN_CAUSE_ALARM_ACKNOWLEDGED = 4,
  QUORLAN_CAUSE_ALARM_DISMISSED = 5,
  QUORLAN_CAUSE_START_UP = 6,
  QUORLAN_CAUSE_SEND_EMAIL_FAILED = 7,
  QUORLAN_CAUSE_POWER_OUTLET_CHANGED = 8,
  QUORLAN_CAUSE_SENSOR_NOT_RESPONDING = 9,
  QUORLAN_CAUSE_POWER_FAILURE = 10,
  QUORLAN_CAUSE_POWER_OK = 11,
  QUORLAN_CAUSE_SHUTDOWN = 12,
  QUORLAN_CAUSE_REBOOT = 13,
  QUORLAN_CAUSE_SEND_SMS_FAILED = 14,
  QUORLAN_CAUSE_TAMPER_ALARM = 15,
  QUORLAN_CAUSE_TAMPER_NORMAL = 16,
  QUORLAN_CAUSE_BATTERY_NOTIFICATION = 17,
  QUORLAN_CAUSE_DEBUG_MESSAGE = 18
};

/* Buffer sizes of the three text conversions; none writes more. */
#define QUORLAN_CAUSE_TEXT_SIZE 26 /* "Return between thresholds" */
#define QUORLAN_VALUE_TEXT_SIZE 50
#define QUORLAN_TIME_TEXT_SIZE 50

/* Writes the defaults of the two log configuration blocks and sets the
 * syslog tag "Zazi Zazuvir" under local0. Takes no lock. */
QUORLAN_API void InitLogConfig(void) QUORLAN_NOEXCEPT;

/* Sets the event log count to `count` (cut to 0 .. QUORLAN_LOG_SLOTS) and
 * empties the data log, leaving every record and the nearly-full alert
 * state in place. Takes no lock. */
QUORLAN_API void InitLogFile(int count) QUORLAN_NOEXCEPT;

/* The stored entry in slot `index` (a pointer into shared memory), or null
 * when the index is not in 0 .. count - 1. No lock: a concurrent removal can
 * make a walk see an entry twice or miss one. */
QUORLAN_API LogFileEntry* GetLogFileEntry(int index) QUORLAN_NOEXCEPT;

/* Publishes one event as a syslog line at LOG_NOTICE:
 * time TAB cause TAB value TAB text CR LF. Stores nothing; answers 1. */
QUORLAN_API int AddLogFileEntry(time_t time, unsigned char cause, float value,
                                const char* text) QUORLAN_NOEXCEPT;

/* Removes the entry at `index`, moving the later ones down in order:
 * 1, or 0 (nothing changed) when the index is not in 0 .. count - 1. */
QUORLAN_API int RemoveLogFileEntry(int index) QUORLAN_NOEXCEPT;

/* Sets the count to 0, leaving the records in place: 1. */
QUORLAN_API int RemoveAllLogFileEntries(void) QUORLAN_NOEXCEPT;

/* Removes what removing the listed indexes one by one, from the last list
 * element to the first, would remove (each index taken against the count at
 * its turn; out-of-range ones skipped), so that an increasing list removes
 * exactly the entries it names. The entries end exactly as that walk
 * leaves them, but every record moves at most once and the lock is taken
 * once.
 * Answers 1. */
QUORLAN_API int RemoveBulkLogFileEntries(const int* indexes, int n) QUORLAN_NOEXCEPT;

/* The cause text ("Unknown" above 18) into `buf` of QUORLAN_CAUSE_TEXT_SIZE. */
QUORLAN_API void GetLogFileCause(char* buf, unsigned int cause) QUORLAN_NOEXCEPT;

/* The value text for `cause` into `buf` of QUORLAN_VALUE_TEXT_SIZE: outlet
 * states for 8, "%.4f" for 2, "Closed"/"Open" for 15 and 16, else "--". */
QUORLAN_API void GetLogFileValue(char* buf, int cause, float value) QUORLAN_NOEXCEPT;

/* "Never" for 0, else the local time as "%m-%d-%Y %I:%M:%S %p", into `buf` of
 * QUORLAN_TIME_TEXT_SIZE; an empty text when the time cannot be shown in
 * that space (whatever the locale). */
QUORLAN_API void format_time_for_display(char* buf, time_t time) QUORLAN_NOEXCEPT;



/* ---- Sensor table -------------------------------------------------------- */




/* ---- Sensor value formatting --------------------------------------------- */




/* ---- Sensor alerts ------------------------------------------------------- */




/* ---- Data log ------------------------------------------------------------ */




QUORLAN_END_DECLS

#endif
