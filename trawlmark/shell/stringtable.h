// The configuration program's string table: texts by number, as the dialogs and the help
// pop-ups ask for them.
#pragma once

#include <QString>

// Program string numbers.
enum : unsigned {
    IDS_SOCKETS_INIT_FAILED = 103,
    // Context help of the GPS/GNSS receiver dialog.
    IDH_GNSS_INTERFERENCE = 102,
    IDH_GNSS_OFFSET = 104,
    IDH_GNSS_BROADBAND = 105,
    IDH_GNSS_CONTINUOUS_WAVE = 106,
    IDH_GNSS_AUGMENTATION = 107,
    IDH_GNSS_DGPS = 108,
    IDH_GNSS_QZSS = 109,
    IDH_GNSS_IMES = 110,
    IDH_GNSS_SBAS = 111,
    IDH_GNSS_CONSTELLATIONS = 229,
    IDH_GNSS_SURVEY_IN = 230,
    // Context help of the relay schedule editor.
    IDH_IXA_SELECT_RELAY = 117,
    IDH_IXA_EVENT_LIST = 120,
    IDH_IXA_SAVE_CHANGES = 121,
    IDH_IXA_ADD_EVENT = 122,
    IDH_IXA_DELETE_EVENTS = 123,
    IDH_IXA_CLEAR_RELAY = 124,
};

// True with `text` set when the table holds a text of that number; false otherwise,
// leaving `text` alone.
bool LoadProgramString(unsigned number, QString& text);
