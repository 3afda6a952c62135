// The configuration program's string table: texts by number, as the dialogs and the help
// pop-ups ask for them.
#pragma once

#include <QString>

// Program string numbers.
enum : unsigned {
    IDS_SOCKETS_INIT_FAILED = 103,
};

// True with `text` set when the table holds a text of that number; false otherwise,
// leaving `text` alone.
bool LoadProgramString(unsigned number, QString& text);
