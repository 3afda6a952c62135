// Request codes: the 16-bit command field of the standard and newer-platform headers.
// A reply carries its request's code with bit 15 set (CV_REPLY_BIT).
#pragma once

#include <cstdint>

using CV_Command = uint16_t;

constexpr CV_Command CV_REPLY_BIT = 0x8000;

enum : CV_Command {
    CMD_DISCOVER = 1,
    CMD_SET_NETWORK_CONFIG = 2,
    CMD_SET_CONFIGURATION = 3,         // NTP clocks and servers: one numbered sequence
    CMD_GET_STATUS = 5,
    CMD_SET_TIME = 6,
    CMD_DEVICE_ACTION = 8,
    CMD_SET_CLOCK_FACE = 10,
    CMD_SET_TCG_CONFIG = 11,
    CMD_SET_TCR_CONFIG = 12,
    CMD_SET_CONFIG_SECTION = 13,       // master clocks and the newer platform: CFG_0 to CFG_3
    CMD_SET_PPO_CONFIG = 15,
    CMD_SET_ALPHANUMERIC_CONFIG = 17,
    CMD_SET_SNMP_CONFIG = 18,
    CMD_SET_DISPLAY_DIGITS = 20,       // with the display-digit magic pair
    CMD_RESET_DEVICE = 21,
    CMD_SET_SCHEDULE = 23,
    CMD_GET_SCHEDULE = 24,
    CMD_TCR_MODULE = 43,
    CMD_PTP_SET_OPTION = 45,
    CMD_GET_GNSS_STATUS = 47,
    CMD_SET_GPS_CONFIG = 48,
    CMD_SET_NTP_KEYS = 50,             // short form: 15 keys of 16 bytes
    CMD_SET_NTP_AUTH_A = 51,
    CMD_SET_NTP_AUTH_B = 52,
    CMD_SET_NTP_KEYS_EXT = 55,         // long form: 15 keys of 32 bytes
    CMD_SET_TEXT_TABLE = 57,
    CMD_SET_IGMP_CONFIG = 58,
    CMD_DROP_FRAME_NOW = 61,
    CMD_PTP_ACTION = 72,
    CMD_GET_PTP_STATUS = 73,
    CMD_SET_RECORD_74 = 74,
    CMD_ECHO = 76,                     // 268 bytes: the device sends them back (0x804C)
    CMD_PTP_PROFILE = 101,
    CMD_GET_EVENT_SCHEDULE = 110,
    CMD_GET_EVENT = 111,
    CMD_SET_EVENT_BLOCK = 112,         // 112-114: one event, close the blocks, commit
    CMD_CLOSE_EVENT_BLOCKS = 113,
    CMD_COMMIT_EVENT_SCHEDULE = 114,
    CMD_SET_EVENT_SCHEDULE_STATE = 115,  // the whole schedule on or off
    CMD_END_EVENT = 116,               // ends any event that is running
    CMD_TEST_FIRST = 120,              // the device test commands 120-122
    CMD_TEST_LAST = 122,
    CMD_SET_REF_PRIORITY = 123,
    CMD_SET_MASTER_124 = 124,
    CMD_SET_ASSIGNMENT = 180,
    CMD_SET_ASSIGNMENT_ENTRY = 181,
    CMD_GET_IXA_FEATURES = 190,
    CMD_GET_RELAY_SCHEDULES = 191,
    CMD_SET_RELAY_SCHEDULE = 192,
    CMD_GET_IXA_STATUS = 193,
    CMD_SET_IXA_CONFIG = 194,
    CMD_GET_IXA_CONFIG = 195,

    // The newer platform.
    CMD_AUTHENTICATE = 200,
    CMD_CHANGE_PASSWORD = 202,
    CMD_TRHM_SET_BLOCK = 204,          // 204-214: the encrypted configuration blocks
    CMD_TRHM_SET_NETWORK = 204,        // TRHMNET_CFG
    CMD_TRHM_SET_USER2 = 206,          // TRHMUSER2_CFG
    CMD_TRHM_SET_QGATE = 207,          // TRHMQGATE_CFG
    CMD_TRHM_SET_NTP_CLIENT = 208,     // TRHMNTPCLIENT_CFG
    CMD_TRHM_SET_NTP_SERVER = 209,     // TRHMNTPSERVER_CFG
    CMD_TRHM_SET_NTP_AUTH_CLIENT = 210,
    CMD_TRHM_SET_NTP_AUTH_SERVER = 211,
    CMD_TRHM_SET_PTP = 212,            // TRHMPTP_CFG
    CMD_TRHM_SET_REF_PRIORITY = 213,   // TRHMREFPRI_CFG
    CMD_TRHM_SET_PTP_UNICAST = 214,    // TRHMPTPUNI_1 to TRHMPTPUNI_8, one per request
    CMD_TRHM_SET_BLOCK_LAST = 214,
    CMD_TRHM_GET_STATUS = 215,         // 215-223: plain status requests without payload
    CMD_TRHM_GET_STATUS_LAST = 223,
};
