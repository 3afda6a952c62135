// The debug log: one diagnostic channel for the library and both programs.
// Off (every call a no-op) until Debug_Init has run.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

// Output flags of Debug_Init.
enum : uint32_t {
    DEBUG_TO_FILE = 0x01,
    DEBUG_FILE_TIMESTAMP = 0x02,
    DEBUG_FILE_IDENTITY = 0x04,
    DEBUG_TO_CONSOLE = 0x08,
    DEBUG_CONSOLE_TIMESTAMP = 0x10,
    DEBUG_CONSOLE_IDENTITY = 0x20,
    DEBUG_BANNER = 0x40,
};

// The configured level that Debug_Print compares against (signed). Set by the
// program's start-up before Debug_Init and before any other thread runs.
extern int DebugLogLevel;

// Opens the log once per process. `programName` is "Trawlmark" or "Flashwright".
// The file is created when missing (mode 0600) and appended to; a file that cannot be
// opened loses its lines while the console (standard error) still works, and
// Debug_FileError says why. A second call while the log is open does nothing.
//
// The file stops growing at Debug_FileSizeLimit: the line that would pass it first moves
// the file to "<path>.1" (replacing an older one) and starts a new file, so a flood of
// lines never fills the disk.
void Debug_Init(const char* path, uint32_t flags, const char* programName);
// Switches the log off for good (until another Debug_Init): clears the enabled flag
// first, so no later line is written, then closes the file. Closing a log that was never
// opened does nothing. When a writer still holds the log after a second (its line is
// waiting for another process's lock on the file), the log stays off and its file is left
// to the process's exit rather than closed under that writer.
void Debug_Close();
bool Debug_IsEnabled();
// Whether Debug_Print would write a line of `level`: for callers whose arguments cost
// something to make.
bool Debug_WouldPrint(int level);

// Why the log file could not be opened or written since the last Debug_Init; empty while
// it works (or when no file was asked for).
std::string Debug_FileError();
// Called once per Debug_Init, from the writing thread, when the log file first fails to
// be written (a full disk, for one), with the text of Debug_FileError. It must not write
// to the log itself. An empty function removes it.
void Debug_SetFaultHandler(std::function<void(const std::string& error)> handler);

// The size at which the file is moved aside (bytes; 16 MiB unless set).
inline constexpr uint64_t kDebugLogDefaultSizeLimit = 16u * 1024u * 1024u;
void Debug_SetFileSizeLimit(uint64_t bytes);
uint64_t Debug_FileSizeLimit();

void Debug_Print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Debug_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug_VPrint(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// printf-style formatting into `out`, replacing its contents. A format that cannot be
// applied leaves `out` empty. StringFormatV leaves `args` unconsumed.
void StringFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StringFormatV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
