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
#include <time.h>

#include "quorlan/export.h"
#include "quorlan/shm.h"

QUORLAN_BEGIN_DECLS

/* ---- 64-bit time on 32-bit targets --------------------------------------- */

/*
 * AddLogFileEntry, format_time_for_display, AddDataLogFileEntry and
 * AddSensorSyslog take a time_t. A 32-bit program built with the C
 * library's 64-bit time (_TIME_BITS=64, which also needs
 * _FILE_OFFSET_BITS=64) passes an 8-byte time, so its declarations name the
 * variants that take one, exported as NAME_time64 beside the classic names
 * that programs built with 32-bit time keep calling. The C library defines
 * __USE_TIME_BITS64 exactly then (never where time_t is 64 bits anyway);
 * 64-bit programs call the classic names. The library exports the _time64
 * names on every target, on 64-bit ones with the classic behaviour.
 * The stored records keep 32-bit times: see AddDataLogFileEntry.
 */
#if defined(__USE_TIME_BITS64)
#define QUORLAN_ASMNAME_(prefix, name) QUORLAN_STRING_(prefix) name
#define QUORLAN_STRING_(x) #x
#define QUORLAN_TIME64(name) __asm__(QUORLAN_ASMNAME_(__USER_LABEL_PREFIX__, #name "_time64"))
QUORLAN_LAYOUT_ASSERT(sizeof(time_t) == 8, "_TIME_BITS=64 gives an 8-byte time_t");
#else
#define QUORLAN_TIME64(name)
#endif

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
  int32_t count;   /* 0: entries in slots 0..count-1 */
  uint8_t unused4; /* 4 */
  uint8_t status1; /* 5 */
  uint8_t status2; /* 6 */
  uint8_t unused7; /* 7 */
} EventLogState;

typedef struct DataLogFileEntry {
  uint8_t sensor;                       /* 0 */
  uint8_t pad1[3];                      /* 1 */
  int32_t time;                         /* 4 */
  uint16_t type;                        /* 8 */
  uint8_t pad10[2];                     /* 10 */
  float value;                          /* 12 */
  uint8_t fahrenheit;                   /* 16 */
  char text[QUORLAN_DATALOG_TEXT_SIZE]; /* 17 */
} DataLogFileEntry;

typedef struct DataLogState {
  int32_t next_slot;       /* 0 */
  uint8_t status1;         /* 4 */
  uint8_t status2;         /* 5 */
  uint8_t unused6;         /* 6 */
  uint8_t full_alert_sent; /* 7 */
  uint8_t unused8[4];      /* 8 */
  int32_t full_alert_time; /* 12 */
  int32_t count;           /* 16 */
  uint8_t unused20[20];    /* 20 */
} DataLogState;

typedef struct LogArea {
  LogFileEntry events[QUORLAN_LOG_SLOTS];   /* 0 */
  EventLogState event_state;                /* 312000 */
  DataLogFileEntry data[QUORLAN_LOG_SLOTS]; /* 312008 */
  DataLogState data_state;                  /* 396008 */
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
 * so no operation reaches past the slot array; each operation reads a
 * count once and uses only that copy, so another program's write between
 * the check and the use cannot move it out of range. Before the segments are
 * attached (null pointers) the operations touch nothing: getters answer
 * null, RemoveLogFileEntry 0, the whole and bulk removals their 1.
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
                                const char* text) QUORLAN_NOEXCEPT QUORLAN_TIME64(AddLogFileEntry);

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
QUORLAN_API void format_time_for_display(char* buf, time_t time) QUORLAN_NOEXCEPT
    QUORLAN_TIME64(format_time_for_display);

/* ---- Sensor table -------------------------------------------------------- */

/*
 * One place of the sensor table (476 bytes). The table belongs to the calling
 * program, which registers it with SetSensorList; the library reads and
 * changes only the named fields, every other byte belongs to the programs
 * that fill the table. Places 0-2 are the unit's own sensors, 3-4 the two
 * channels of the module on RJ45 connector 1, 5-6 those of connector 2.
 */
#define QUORLAN_SENSOR_DESCRIPTION_SIZE 80
#define QUORLAN_SENSOR_CUSTOM_NAME_SIZE 47
#define QUORLAN_SENSOR_CUSTOM_UNIT_SIZE 88

typedef struct SensorEntry {
  float value;                                       /* 0: current reading */
  uint8_t reserved4[24];                             /* 4 */
  uint8_t user_action;                               /* 28: 1 acknowledged, 2 dismissed */
  uint8_t reserved29[7];                             /* 29 */
  uint16_t type;                                     /* 36: type code */
  uint8_t present;                                   /* 38: 0 when nothing is attached */
  uint8_t reserved39;                                /* 39 */
  char description[QUORLAN_SENSOR_DESCRIPTION_SIZE]; /* 40 */
  uint8_t fahrenheit;                                /* 120: 0 Celsius */
  uint8_t reserved121[59];                           /* 121 */
  uint32_t rec1_word;                                /* 180 */
  float rec1_value;                                  /* 184 */
  uint32_t rec2_word;                                /* 188 */
  float rec2_value;                                  /* 192: low record */
  uint32_t rec3_word;                                /* 196 */
  float rec3_value;                                  /* 200: high record */
  uint8_t flags;                                     /* 204: QUORLAN_SENSOR_FLAG_* */
  uint8_t reserved205[135];                          /* 205 */
  uint8_t custom_label; /* 340: own name and unit for Low Voltage, Current */
  char custom_name[QUORLAN_SENSOR_CUSTOM_NAME_SIZE]; /* 341 */
  char custom_unit[QUORLAN_SENSOR_CUSTOM_UNIT_SIZE]; /* 388 */
} SensorEntry;

QUORLAN_LAYOUT_ASSERT(sizeof(SensorEntry) == 476, "SensorEntry is 476 bytes");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, user_action) == 28, "user_action");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, type) == 36, "type");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, present) == 38, "present");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, description) == 40, "description");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, fahrenheit) == 120, "fahrenheit");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, rec1_word) == 180, "rec1_word");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, rec1_value) == 184, "rec1_value");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, rec2_word) == 188, "rec2_word");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, rec2_value) == 192, "rec2_value");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, rec3_word) == 196, "rec3_word");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, rec3_value) == 200, "rec3_value");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, flags) == 204, "flags");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, custom_label) == 340, "custom_label");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, custom_name) == 341, "custom_name");
QUORLAN_LAYOUT_ASSERT(offsetof(SensorEntry, custom_unit) == 388, "custom_unit");

#define QUORLAN_SENSOR_FLAG_ALERTS_DISABLED 0x01u
#define QUORLAN_SENSOR_FLAG_AUTO_ACK 0x80u

/* Type codes. 0-24 name one kind of channel; the dual codes describe a module
 * filling two places; 0x4000-0x7FFF are AC voltage inputs (lowest bit: input
 * 2); 0xC000-0xFFFF are user-defined, the low byte naming the place whose
 * custom_name names the kind. */
#define QUORLAN_SENSOR_UNDEFINED 0
#define QUORLAN_SENSOR_TEMPERATURE 1
#define QUORLAN_SENSOR_HUMIDITY 2
#define QUORLAN_SENSOR_VOLTAGE 3
#define QUORLAN_SENSOR_LOW_VOLTAGE 4
#define QUORLAN_SENSOR_CURRENT 5
#define QUORLAN_SENSOR_AC_VOLTAGE 6
#define QUORLAN_SENSOR_P_AC_VOLTAGE 7
#define QUORLAN_SENSOR_P_POWER 8
#define QUORLAN_SENSOR_WATER 9
#define QUORLAN_SENSOR_DRY_CONTACT 18
#define QUORLAN_SENSOR_IP_DEVICE 20
#define QUORLAN_SENSOR_INTERNAL_FAN 22
#define QUORLAN_SENSOR_INTERNAL_POWER 23
#define QUORLAN_SENSOR_INTERNAL_TEMPERATURE 24
#define QUORLAN_SENSOR_DUAL_TEMP_HUMIDITY 0x201
#define QUORLAN_SENSOR_DUAL_VOLTAGE 0x303
#define QUORLAN_SENSOR_DUAL_LOW_VOLTAGE 0x404
#define QUORLAN_SENSOR_DUAL_CURRENT 0x505
#define QUORLAN_SENSOR_DUAL_AC_VOLTAGE 0x606
#define QUORLAN_SENSOR_DUAL_P_POWER 0x708
#define QUORLAN_SENSOR_TEMPERATURE_COMBO 0x8001
#define QUORLAN_SENSOR_HUMIDITY_COMBO 0x8002

#define QUORLAN_SENSOR_TYPE_NUMBERS 25

/* Type code of each type number (number 24 is never answered by
 * get_sensor_id). */
QUORLAN_API extern const int32_t sensor_type_id[QUORLAN_SENSOR_TYPE_NUMBERS];

/* Registers the process's sensor table: `count` places from `list`. Nothing
 * is copied; a later call replaces the registration. */
QUORLAN_API void SetSensorList(int count, SensorEntry* list) QUORLAN_NOEXCEPT;

/* sensor_type_id[number] for 0..23, otherwise 0. */
QUORLAN_API uint32_t get_sensor_id(int number) QUORLAN_NOEXCEPT;
/* The type number of a code: 22 gives 23, 23 gives 22, 24 gives 1, otherwise
 * the smallest number 0..23 holding the code, otherwise 0. */
QUORLAN_API int get_sensor_type_no(int code) QUORLAN_NOEXCEPT;

/* The place's type code, dual modules resolved per channel (0x201 to
 * 0x8001/0x8002, 0x708 to 8/7); 0 for an index not below the count. */
QUORLAN_API uint32_t GetSensorType(unsigned char index) QUORLAN_NOEXCEPT;
/* The place's description in the table, null for an index not below the
 * count. */
QUORLAN_API char* GetSensorDescription(unsigned char index) QUORLAN_NOEXCEPT;
/* Copies at most 79 characters and the terminator; no change for an index
 * not below the count. */
QUORLAN_API void SetSensorDescription(unsigned char index, const char* text) QUORLAN_NOEXCEPT;
/* The place's reading; 0.0 for an index not below the count. */
QUORLAN_API float GetSensorValue(unsigned char index) QUORLAN_NOEXCEPT;
QUORLAN_API void SetSensorValue(unsigned char index, float value) QUORLAN_NOEXCEPT;

/* Flag bits of one entry: the getters answer 0 or 1, the setters set the bit
 * for non-zero and clear it for 0, leaving the other bits. */
QUORLAN_API int GetSensorDisableAlert(const SensorEntry* entry) QUORLAN_NOEXCEPT;
QUORLAN_API void SetSensorDisableAlert(SensorEntry* entry, int disable) QUORLAN_NOEXCEPT;
QUORLAN_API int GetSensorAutoAck(const SensorEntry* entry) QUORLAN_NOEXCEPT;
QUORLAN_API void SetSensorAutoAck(SensorEntry* entry, int enable) QUORLAN_NOEXCEPT;

/* Connector of a place counted from 1; 0 for the unit's own sensors. */
QUORLAN_API int GetSensorRJ45Connector(int index) QUORLAN_NOEXCEPT;
/* Writes the free connectors (0 and/or 1, counted from 0 here) in increasing
 * order into `free` (at least 2 elements) and answers how many. A connector
 * whose first-channel place is absent, untyped or outside the table is free. */
QUORLAN_API int GetOpenRJ45Connectors(int* free) QUORLAN_NOEXCEPT;

/* Scales a reading and two thresholds to integers for SNMP (10 for
 * temperatures, voltages and currents, 10000 for low voltages, 1 otherwise),
 * truncating toward zero. The thresholds are written only through non-null
 * pointers. */
QUORLAN_API void Sensor_GetValuesForSNMP(int index, uint16_t type, float reading, float threshold1,
                                         float threshold2, int* scaled, int* scaled1,
                                         int* scaled2) QUORLAN_NOEXCEPT;

/* ---- Sensor value formatting --------------------------------------------- */

/* Unit styles of GetSensorUnits. */
#define QUORLAN_UNIT_PLAIN 0  /* the letter alone */
#define QUORLAN_UNIT_DEGREE 1 /* the 0xB0 degree byte, then the letter */
#define QUORLAN_UNIT_HTML 2   /* "&deg;" then the letter */

#define QUORLAN_UNITS_SIZE 88
#define QUORLAN_STATUS_TEXT_SIZE 13
#define QUORLAN_STATUS_HTML_SIZE 34

/* The name of a type code: a constant text or a place's custom_name, never
 * null. A user-defined code whose low byte is not below the count names
 * "Unknown". `index` is the place meant, or -1 for none. */
QUORLAN_API const char* GetTypeString(uint16_t type, int index) QUORLAN_NOEXCEPT;
/* The unit of place `index` (0..6) in `buf` (at least 88 bytes); " " for no
 * unit. */
QUORLAN_API void GetSensorUnits(int index, char* buf, unsigned char style) QUORLAN_NOEXCEPT;
/* A reading as text in `buf` (at least 50 bytes), with its unit unless
 * `with_unit` is 0; `fahrenheit` only picks the letter. " " for a type with
 * nothing to show. */
QUORLAN_API void GetValueString(char* buf, float value, uint16_t type, unsigned char fahrenheit,
                                unsigned char with_unit) QUORLAN_NOEXCEPT;
/* Status words in `buf` (at least 13 bytes, the HTML form at least 34). */
QUORLAN_API void DecodeSensorStatus(unsigned int status, char* buf) QUORLAN_NOEXCEPT;
QUORLAN_API void DecodeSensorStatusHTML(unsigned int status, char* buf) QUORLAN_NOEXCEPT;

/* ---- Sensor alerts ------------------------------------------------------- */

/* Records a user's answer to the alarm of place `index`: action 1
 * (acknowledge) and 2 (dismiss) are reported as events (causes 4 and 5);
 * every action is stored in user_action. An index not below the count
 * changes nothing and reports nothing. Messages are cut at 203 characters. */
QUORLAN_API void SensorHandleAlert(int index, int action, const char* user) QUORLAN_NOEXCEPT;
/* Resets the recorded extremes of place `index` (low 10000.0, high -100.0)
 * and reports it as an event (cause 5). */
QUORLAN_API void SensorClearRecords(int index, const char* user) QUORLAN_NOEXCEPT;
/* Sends the 4-byte message a, b, c, d in one write to the alert daemon's
 * named pipe "/tmp/alerter". Never blocks: with no pipe, no reader or a full
 * pipe nothing is sent. Only a named pipe owned by root or by the caller is
 * written (not followed through a link). */
QUORLAN_API void SendAlert(unsigned char a, unsigned char b, unsigned char c,
                           unsigned char d) QUORLAN_NOEXCEPT;

/* ---- Data log ------------------------------------------------------------ */

/*
 * Up to 1000 readings in the log area. Positions count from the oldest (0)
 * to the newest (count - 1). Byte 0 of the data log configuration block is
 * the full-log policy: 0 stop (new entries are refused), 1 restart (the log
 * is emptied first), any other value wrap (the oldest entry is overwritten;
 * only 2 maps positions round the ring). Changes hold the log lock; the
 * getters take none and answer pointers into shared memory. Before the
 * segments are attached nothing is touched: the add and the single removal
 * answer 0, the getters null, the bulk and whole removals their 1.
 */
#define QUORLAN_DATALOG_STOP 0
#define QUORLAN_DATALOG_RESTART 1
#define QUORLAN_DATALOG_WRAP 2

/* Stores one reading (the text cut to 66 characters) and answers its slot,
 * or 0 when the stop policy refused it (the count then stays 1000). The add
 * that brings the count above 900 sends the alert 1, 15, 0, 0 once, after
 * the lock is released; the alert is armed again when an add leaves the
 * count at 900 or below. The stored time (and the alert time) is 32 bits: a
 * time past 2038-01-19 03:14:07 UTC is stored as that second (INT32_MAX),
 * one before 1901-12-13 20:45:52 UTC as that second (INT32_MIN), so that it
 * never wraps to the other end of the range; the reading itself is kept. */
QUORLAN_API int AddDataLogFileEntry(unsigned char sensor, time_t time, uint16_t type, float value,
                                    unsigned char fahrenheit, const char* text) QUORLAN_NOEXCEPT
    QUORLAN_TIME64(AddDataLogFileEntry);
/* The entry at a position, null when it is not in 0 .. count - 1. */
QUORLAN_API DataLogFileEntry* GetDataLogFileEntry(int position) QUORLAN_NOEXCEPT;
/* The entry in a slot, without the mapping; null when not in 0 .. count - 1. */
QUORLAN_API DataLogFileEntry* GetDataLogFileEntry_raw(int slot) QUORLAN_NOEXCEPT;
/* 1 when the entry at the position was removed, 0 when it is not in
 * 0 .. count - 1. The others keep their order; a wrapped log is first put
 * back in slot order, so the next add fills the freed slot. */
QUORLAN_API int RemoveDataLogFileEntry(int position) QUORLAN_NOEXCEPT;
/* Removes the positions as if one by one from the list's last element to
 * its first (each skipped when not below the count at its moment), in one
 * pass under one lock. Always 1. */
QUORLAN_API int RemoveBulkDataLogFileEntries(const int* positions, int n) QUORLAN_NOEXCEPT;
/* Empties the data log. Always 1. */
QUORLAN_API int RemoveAllDataLogFileEntries(void) QUORLAN_NOEXCEPT;
/* Sends one reading as the syslog line "time<TAB>type<TAB>value<TAB>text\r\n"
 * at LOG_INFO under local0 + `facility` (0..7; any other index local1).
 * Stores nothing. Always 0. */
QUORLAN_API int AddSensorSyslog(unsigned char sensor, int facility, time_t time, uint16_t type,
                                float value, unsigned char fahrenheit,
                                const char* text) QUORLAN_NOEXCEPT QUORLAN_TIME64(AddSensorSyslog);

QUORLAN_END_DECLS

#endif
