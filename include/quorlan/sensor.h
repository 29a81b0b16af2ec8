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




/* ---- Sensor table -------------------------------------------------------- */




/* ---- Sensor value formatting --------------------------------------------- */




/* ---- Sensor alerts ------------------------------------------------------- */




/* ---- Data log ------------------------------------------------------------ */




QUORLAN_END_DECLS

#endif
