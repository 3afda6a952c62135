// Relay schedule files (".sched"): the editor's schedules as a JSON document, validated
// against a schema the program carries before an import uses anything of a file.
//
// A file holds a "title" and "relays": one object per relay with events, in relay order,
// each with its "id" (the relay index, 0-based, as the records hold it), its
// "event_type" and its "events" (a relay's active slots in slot order; one for HOLD). Export
// writes only files its own import accepts: "relays" is always there, and an event
// without an action is refused at export, naming the relay. Import checks the document
// against the schema, then each event against the definition of its relay's time
// source, and refuses an id at or above the controller's relay count; each problem is a
// line of the log the "Read Error" box shows. Texts are UTF-8.
//
// What import accepts, export writes again and import reads back unchanged: a UTC event
// needs its "year", "month" and "day" (there is no date to assume) and a day its month
// has; the other time fields read 0 when absent, a value the editor shows, the export
// writes and the controller takes. A relay takes its time source with its first event, a
// HOLD relay has one event, and a member that no definition names (a misspelled "events",
// "minutes" for "minute") is refused. A file is at most kMaxScheduleFileBytes long and nests
// at most a few levels: larger or deeper ones are refused before they are walked.
#pragma once

#include <string>

#include "trawlmark/relays/relayschedule.h"

namespace relays {

// The schema text (JSON Schema draft-04).
extern const char* const ScheduleFileSchema;

// Appends a line feed and the formatted message to `log` and writes the message to the
// debug log: the collector of the validation problems.
void SchemaValidationLog(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The largest file import reads and export writes: a schedule of 256 relays with five
// events each is well under a megabyte, and a file of this size reads in well under a
// second, so the window is never held for long.
inline constexpr size_t kMaxScheduleFileBytes = 4u * 1024u * 1024u;

// ---- export ----
struct ScheduleExport {
    bool ok = false;
    std::string text;   // the document, pretty-printed, ending with a line feed
    std::string error;  // why nothing was written (an event without an action, a file too
                        // large, values a file cannot hold)
};
inline constexpr char kUnexportableText[] =
    "The schedule holds values that a schedule file cannot hold, so the file would not import back.  Edit "
    "these events before exporting the schedule:";
// The document of `records` (the relays with events, in relay order, slots below
// `eventsPerRelay`) with `title` and the descriptions.
ScheduleExport BuildScheduleFile(const std::string& title, const RelayScheduleMap& records, unsigned eventsPerRelay,
                                 const RelayDescriptionMap& descriptions);

// ---- import ----
enum class ImportStatus {
    Ok,
    SchemaBroken,  // the schema text itself does not parse
    Corrupt,       // not a JSON document (or not UTF-8)
    TooLarge,      // longer than kMaxScheduleFileBytes
    Invalid,       // a validation problem: see the log
};
struct ScheduleImport {
    ImportStatus status = ImportStatus::Corrupt;
    std::string log;                   // the validation problems, each after a line feed
    RelayScheduleMap records;          // relays 0 .. relayCount - 1
    RelayDescriptionMap descriptions;  // of the imported events
};
// Reads the document `text` for a controller of `relayCount` relays with `eventsPerRelay`
// slots: records for every relay (zeroed where the file has none), the events of the
// relay objects at positions below the relay count, at most `eventsPerRelay` each.
ScheduleImport ReadScheduleFile(const std::string& text, unsigned relayCount, unsigned eventsPerRelay);

// True when the schema text parses (the import's first step).
bool ScheduleSchemaParses();

// Texts of the export and import boxes.
inline constexpr char kScheduleFilter[] = "Schedule Files (*.sched)";
inline constexpr char kScheduleSuffix[] = "sched";
inline constexpr char kWriteErrorText[] = "Unable to export the file to the provided filename";
inline constexpr char kSchemaErrorText[] = "Unable to open/parse schema validation document.";
inline constexpr char kOpenErrorText[] = "Unable to open the specified schedule file.";
inline constexpr char kTooLargeText[] =
    "The schedule file is too large: a schedule file holds at most 4194304 bytes (4 MB).  Choose a schedule file "
    "exported by this program.";
inline constexpr char kCorruptText[] =
    "The schedule file is corrupt or has unrecoverable jSON formatting problems.";
inline constexpr char kInvalidText[] =
    "The schedule file encountered validation problems.  See the validation log below for hints on fixing the file:";
inline constexpr char kOverwriteText[] =
    "Importing this schedule will overwrite the existing schedule defined in the window.  Proceed?";

}  // namespace relays
