/*
 * Turns a controller's relay records and event descriptions into a JSON schedule file, and such a
 * file back into both. BuildScheduleFile streams the records out, then reads its own text with
 * ReadScheduleFile and gives up the export if the import would refuse it. ReadScheduleFile works
 * in stages that rely on the earlier ones: size, nesting, JSON syntax, the schema, events against
 * their relay's time source, relay ids, and last the filling of records. The checks share a
 * problem log, and a log with anything in it means a refused file.
 */
#include "trawlmark/relays/schedulefile.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <set>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "trawlmark/shell/controls/daystimemask.h"

namespace relays {

// Validation takes two passes over this text. The root rules reach a relay's events through
// "event" alone, which asks for an action and a second member. The "HOLD", "DY-5" and "UTC"
// definitions are not referred to from there: ReadScheduleFile looks them up by the event_type
// text, so their names must stay equal to kHoldText, kCountText and kUtcText. The numeric ranges
// also keep the import's narrowing casts exact, so widening one means checking the field it ends
// up in.
const char* const ScheduleFileSchema = R"({
    "$schema": "http://json-schema.org/draft-04/schema#",
    "title": "QV-IXA relay schedule",
    "description": "The event schedules of the relays of a QV-IXA relay controller.",
    "type": "object",
    "minProperties": 2,
    "additionalProperties": false,
    "required": ["title", "relays"],
    "properties": {
        "title": {"type": "string", "description": "A verbose title for the schedule."},
        "relays": {"type": "array", "items": {"$ref": "#/definitions/relay"}}
    },
    "definitions": {
        "relay": {
            "type": "object",
            "minProperties": 2,
            "additionalProperties": false,
            "required": ["id", "event_type"],
            "properties": {
                "id": {"type": "integer", "minimum": 0, "maximum": 255,
                       "description": "The relay index, from 0 - max_relays - 1"},
                "event_type": {"type": "string", "enum": ["UTC", "DY-5", "HOLD"]},
                "events": {"type": "array", "items": {"$ref": "#/definitions/event"}}
            }
        },
        "event": {
            "type": "object",
            "minProperties": 2,
            "required": ["action"],
            "properties": {"action": {"$ref": "#/definitions/action"}}
        },
        "description": {"type": "string"},
        "action": {"type": "string", "enum": ["ON", "OFF"]},
        "direction": {"type": "string", "enum": ["  -  ", "  +  ", " - ", " + ", "-", "+"]},
        "count_day": {"type": "integer", "minimum": 0, "maximum": 366},
        "hour": {"type": "integer", "minimum": 0, "maximum": 23},
        "minute": {"type": "integer", "minimum": 0, "maximum": 59},
        "second": {"type": "integer", "minimum": 0, "maximum": 59},
        "tenth": {"type": "integer", "minimum": 0, "maximum": 9},
        "millisecond": {"type": "integer", "minimum": 0, "maximum": 999},
        "year": {"type": "integer", "minimum": 1970, "maximum": 2105},
        "month": {"type": "integer", "minimum": 1, "maximum": 12},
        "day": {"type": "integer", "minimum": 1, "maximum": 31},
        "HOLD": {
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "description": {"$ref": "#/definitions/description"},
                "action": {"$ref": "#/definitions/action"}
            }
        },
        "DY-5": {
            "type": "object",
            "additionalProperties": false,
            "properties": {
                "description": {"$ref": "#/definitions/description"},
                "action": {"$ref": "#/definitions/action"},
                "direction": {"type": "string",
                              "description": "A plus or a minus sign; a minus wins when both appear."},
                "day": {"$ref": "#/definitions/count_day"},
                "hour": {"$ref": "#/definitions/hour"},
                "minute": {"$ref": "#/definitions/minute"},
                "second": {"$ref": "#/definitions/second"},
                "tenth": {"$ref": "#/definitions/tenth"}
            }
        },
        "UTC": {
            "type": "object",
            "additionalProperties": false,
            "required": ["year", "month", "day"],
            "properties": {
                "description": {"$ref": "#/definitions/description"},
                "action": {"$ref": "#/definitions/action"},
                "year": {"$ref": "#/definitions/year"},
                "month": {"$ref": "#/definitions/month"},
                "day": {"$ref": "#/definitions/day"},
                "hour": {"$ref": "#/definitions/hour"},
                "minute": {"$ref": "#/definitions/minute"},
                "second": {"$ref": "#/definitions/second"},
                "millisecond": {"$ref": "#/definitions/millisecond"}
            }
        }
    }
})";

// Starts each entry with a line break instead of ending it with one, so the log can be appended to
// a heading as it is, and LogLines can count entries by their breaks.
void SchemaValidationLog(std::string& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = StringPrintfV(format, args);
    va_end(args);
    log += '\n';
    log += message;
    // The message goes in as an argument and not as the format, since it may hold percent signs,
    // for example from the URI escapes of PointerText.
    Debug_Printf("%s - %s", "SchemaValidationLog", message.c_str());
}

namespace {

using rapidjson::Document;
using rapidjson::Value;

// The parse keeps its own stack on the heap (no recursion however deep a file nests).
constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// A schedule file nests five levels (document, relays, relay, events, event); a file nested
// deeper than this is refused before anything walks it, since validation and the log's
// text of a value walk it recursively.
constexpr unsigned kMaxDepth = 16;
// The log is shown in a message box: so many lines at most, each value cut to so many
// characters.
constexpr size_t kMaxLogLines = 20;
// Measured in bytes, as Cut and CappedStream compare it with a string's size: text outside ASCII
// shows fewer characters than this.
constexpr size_t kShownCharacters = 60;

// Counts the nesting of arrays and objects while the file is read, and stops the reading
// once it is deeper than kMaxDepth.
struct DepthGuard : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthGuard> {
    // Levels open at the moment. The 16th level still passes and the 17th sets tooDeep.
    unsigned depth = 0;
    bool tooDeep = false;
    bool Enter()
    {
        // Returning false from a handler makes the RapidJSON reader stop at once. The flag is kept
        // because the reader's own error would not tell this stop from a syntax error.
        tooDeep = ++depth > kMaxDepth;
        return !tooDeep;
    }
    bool StartObject() { return Enter(); }
    bool StartArray() { return Enter(); }
    bool EndObject(rapidjson::SizeType) { return --depth, true; }
    bool EndArray(rapidjson::SizeType) { return --depth, true; }
};

// The first kShownCharacters characters of `text`, "..." in place of the rest, never
// cutting a UTF-8 sequence.
std::string Cut(std::string text)
{
    if (text.size() <= kShownCharacters)
        return text;
    // Leaves room for the three dots: 61 ASCII bytes become 57 and "...", 60 in all.
    size_t keep = kShownCharacters - 3;
    // text[keep] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut lies inside a character, so it moves back to that character's lead byte and drops the
    // character whole. With a three-byte character at bytes 56 to 58, keep goes from 57 to 56.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    text.resize(keep);
    return text + "...";
}

// An output stream that keeps the first characters only: a huge value is never written
// out whole to be cut afterwards.
struct CappedStream {
    using Ch = char;
    std::string text;
    void Put(char c)
    {
        // The comparison lets one byte more than kShownCharacters in, 61 in all. Cut needs that
        // extra byte to see that something is missing and to add the dots.
        if (text.size() <= kShownCharacters)
            text += c;
    }
    void Flush() {}
};

// The value as JSON text, so strings appear in quotes and with their escapes. The writer still
// walks the whole value recursively, which is why the nesting must have been checked before; just
// the stored text is bounded.
std::string Compact(const Value& value)
{
    CappedStream out;
    rapidjson::Writer<CappedStream> writer(out);
    value.Accept(writer);
    return Cut(out.text);
}

size_t LogLines(const std::string& log)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

// The pointer as a URI fragment, "#" for the root and "#/relays/0/id" for a member. The leading
// "#" is always there, and LogViolation relies on it when it joins two pointers.
std::string PointerText(const rapidjson::Pointer& pointer)
{
    rapidjson::StringBuffer buffer;
    pointer.StringifyUriFragment(buffer);
    return buffer.GetString();
}

// A member named twice in one object (anywhere in `value`): the document keeps both and a
// look-up finds the first, so the second would be dropped unseen. Refused as an unknown
// member is.
void LogRepeatedMembers(std::string& log, const Value& value, const std::string& at)
{
    if (value.IsObject()) {
        // One set per object, so the same name in two different objects is no repeat. Names are
        // taken with their length, as a JSON string may contain a NUL character.
        std::set<std::string> seen;
        for (const auto& member : value.GetObject()) {
            const std::string name(member.name.GetString(), member.name.GetStringLength());
            if (!seen.insert(name).second && LogLines(log) < kMaxLogLines)
                SchemaValidationLog(log, "%s: the member \"%s\" is given more than once", Cut(at).c_str(),
                                    Cut(name).c_str());
            // The walk goes on below a repeated member too, and also once the log is full, when it
            // adds no more lines. Its recursion is bounded because the nesting was measured first.
            LogRepeatedMembers(log, member.value, at + "/" + name);
        }
    } else if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i)
            LogRepeatedMembers(log, value[i], at + "/" + std::to_string(i));
    }
}

// One line per problem the validator found, at `where` (the document's pointer of the
// value validated, "#" for the whole document).
void LogViolation(std::string& log, const rapidjson::SchemaValidator& validator, const Document& schema,
                  const Value& validated, const std::string& where)
{
    // Call this after a failed Accept and before the validator is reset, with the schema document
    // the validator was built from: the pointers it reports are resolved in `schema` and
    // `validated`. Either look-up may give null, and the branches below test for that.
    const std::string keyword = validator.GetInvalidSchemaKeyword();
    std::string at = PointerText(validator.GetInvalidDocumentPointer());
    // For an event validated on its own the pointer starts at the event. With `where`
    // "#/relays/0/events/1" and a local "#/day" this gives "#/relays/0/events/1/day"; a local "#"
    // adds nothing.
    at = Cut(where + at.substr(1));  // drop the local "#"
    const Value* rules = validator.GetInvalidSchemaPointer().Get(schema);
    const Value* value = validator.GetInvalidDocumentPointer().Get(validated);
    // Set as soon as a specific line is written. If no branch finds anything to say, the general
    // line at the end is written, so a violation cannot leave the log empty and let the file pass
    // as valid.
    bool told = false;
    if (rules && value && value->IsObject() && keyword == "required" && rules->HasMember("required")) {
        // The validator reports the object and the broken rule. Going through the rule's list
        // again names each missing member, so an empty object gets a line for "title" and one for
        // "relays".
        for (const Value& name : (*rules)["required"].GetArray())
            if (name.IsString() && !value->HasMember(name)) {
                SchemaValidationLog(log, "%s: the member \"%s\" is missing", at.c_str(), name.GetString());
                told = true;
            }
    } else if (keyword == "additionalProperties" && validator.GetInvalidDocumentPointer().GetTokenCount() > 0 &&
               !(value && value->IsObject())) {
        // The pointer names the member that is not allowed.
        const rapidjson::Pointer& pointer = validator.GetInvalidDocumentPointer();
        const auto& token = pointer.GetTokens()[pointer.GetTokenCount() - 1];
        // Built on the token array of `pointer` without copying it, so `pointer` must outlive it.
        // Leaving out the last token gives the object that holds the member: for "#/relays/0/note"
        // the parent is "#/relays/0" and the member "note".
        const rapidjson::Pointer owner(pointer.GetTokens(), pointer.GetTokenCount() - 1);
        const std::string parent = Cut(where + PointerText(owner).substr(1));
        SchemaValidationLog(log, "%s: the member \"%s\" is not allowed", parent.c_str(),
                            Cut(std::string(token.name, token.length)).c_str());
        told = true;
    } else if (rules && value && value->IsObject() && keyword == "additionalProperties" &&
               rules->HasMember("properties")) {
        const Value& known = (*rules)["properties"];
        // Here the pointer leads to an object, so its members are compared with the names the rule
        // lists, and several strangers can be told at once, as far as the log has room.
        for (const auto& member : value->GetObject())
            if (!known.HasMember(member.name) && LogLines(log) < kMaxLogLines) {
                SchemaValidationLog(log, "%s: the member \"%s\" is not allowed", at.c_str(),
                                    Cut(std::string(member.name.GetString(), member.name.GetStringLength())).c_str());
                told = true;
            }
    } else if (rules && value && keyword == "type" && rules->HasMember("type")) {
        // A title of 5 reads: #/title: 5 is not of type "string". The quotes come from Compact,
        // which writes the type's name as JSON.
        SchemaValidationLog(log, "%s: %s is not of type %s", at.c_str(), Compact(*value).c_str(),
                            Compact((*rules)["type"]).c_str());
        told = true;
    }
    if (!told)
        SchemaValidationLog(log, "%s: %s breaks the rule \"%s\" (%s)", at.c_str(),
                            value ? Compact(*value).c_str() : "the value", keyword.c_str(),
                            PointerText(validator.GetInvalidSchemaPointer()).c_str());
}

// A schema of one definition of the schema text, with every definition it may refer to.
Document DefinitionSchema(const Document& schema, const char* name)
{
    // A root that holds just a $ref, next to a full copy of the definitions, because the one named
    // refers to others such as "hour" and "action". Name and definitions are copied into this
    // document's own allocator, so the result does not depend on `schema` staying alive.
    Document d;
    d.SetObject();
    auto& a = d.GetAllocator();
    d.AddMember("$ref", Value(("#/definitions/" + std::string(name)).c_str(), a), a);
    d.AddMember("definitions", Value(schema["definitions"], a), a);
    return d;
}

// A missing member and one that is no unsigned integer both give 0. For the time fields the schema
// leaves optional, that is their default: a DY-5 event without "hour" is at hour 0.
unsigned UIntMember(const Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found != object.MemberEnd() && found->value.IsUint() ? found->value.GetUint() : 0u;
}

std::string StringMember(const Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found != object.MemberEnd() && found->value.IsString()
               ? std::string(found->value.GetString(), found->value.GetStringLength())
               : std::string();
}

// The check for "definitions" is a precondition of DefinitionSchema, which indexes that member
// without looking; RapidJSON asserts on a member that is not there.
bool ParseSchema(Document& schema)
{
    schema.Parse<kParseFlags>(ScheduleFileSchema);
    return !schema.HasParseError() && schema.IsObject() && schema.HasMember("definitions");
}

}  // namespace

bool ScheduleSchemaParses()
{
    Document schema;
    return ParseSchema(schema);
}

// The JSON is written straight into a buffer while the records are walked, so a refusal can come
// in the middle of an open object. That does no harm to the result: the buffer is dropped, and
// `text` and `ok` are set at the very end, after all checks.
ScheduleExport BuildScheduleFile(const std::string& title, const RelayScheduleMap& records, unsigned eventsPerRelay,
                                 const RelayDescriptionMap& descriptions)
{
    ScheduleExport out;
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    const auto text = [&w](const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
    // Looks up without inserting; a slot with no description gives an empty string. The member is
    // written even then, because the schema wants two members in an event and a HOLD event has
    // nothing else besides its action.
    const auto description = [&](unsigned relay, unsigned slot) {
        const auto r = descriptions.find(relay);
        if (r == descriptions.end())
            return std::string();
        const auto s = r->second.find(slot);
        return s == r->second.end() ? std::string() : s->second;
    };
    w.StartObject();
    w.Key("title");
    text(title);
    w.Key("relays");
    w.StartArray();
    for (const auto& [relay, record] : records) {
        // A relay without events is left out of the file. The import begins with cleared records
        // for all relays, so it comes back empty without being named.
        if (EventCount(record, eventsPerRelay) == 0)
            continue;
        const uint8_t source = record.EventType();
        // An event without an action would make a file that its import refuses.
        // The relay's number is copied in: clang refuses to capture a structured binding.
        const auto refuseWithoutAction = [&, relayNumber = relay + 1u](uint8_t action) {
            if (action == kActionOn || action == kActionOff)
                return false;
            out.error = StringPrintf("Relay %u has an event without an action (ON or OFF).  Set the action of every "
                                     "event of the relay before exporting the schedule.",
                                     relayNumber);
            return true;
        };
        w.StartObject();
        w.Key("id");
        // The file counts relays from 0, while the messages to the person count from 1.
        w.Uint(relay);
        w.Key("event_type");
        text(SourceText(source));
        w.Key("events");
        w.StartArray();
        // A held state has no slot and no active flag: its action sits in the record itself and
        // its description is filed under slot 0. The slot loop below gets a count of 0 for this
        // source.
        if (source == kSourceHold) {
            const uint8_t action = record.bytes[kHoldActionAt];
            if (refuseWithoutAction(action))
                return out;
            w.StartObject();
            w.Key("description");
            text(description(relay, 0));
            w.Key("action");
            text(ActionText(action));
            w.EndObject();
        }
        const size_t slots = source == kSourceHold ? 0 : SlotsOf(source, eventsPerRelay);
        for (size_t slot = 0; slot < slots; ++slot) {
            // Inactive slots are skipped and the file gives no slot numbers, so the import packs
            // events from slot 0 up. Events in slots 0 and 3 come back in slots 0 and 1, their
            // descriptions with them.
            if (!record.EntryActive(IXARelayRecord::EntrySize(source), slot))
                continue;
            w.StartObject();
            w.Key("description");
            text(description(relay, static_cast<unsigned>(slot)));
            if (source == kSourceCount) {
                const CountEvent e = ReadCountEvent(record, slot);
                if (refuseWithoutAction(e.action))
                    return out;
                w.Key("action");
                text(ActionText(e.action));
                // A direction byte that is neither sign has no text. The member is optional in the
                // schema, so it is left out, and the import then leaves the direction at 0.
                if (!DirectionText(e.direction).empty()) {
                    w.Key("direction");
                    text(DirectionText(e.direction));
                }
                const std::pair<const char*, unsigned> fields[] = {
                    {"day", e.day}, {"hour", e.hour}, {"minute", e.minute}, {"second", e.second}, {"tenth", e.tenths}};
                for (const auto& [name, value] : fields) {
                    w.Key(name);
                    w.Uint(value);
                }
            } else {
                const UtcEvent e = ReadUtcEvent(record, slot);
                if (refuseWithoutAction(e.action))
                    return out;
                w.Key("action");
                text(ActionText(e.action));
                // The file's finest unit is the millisecond and the division cuts off the rest:
                // 123456 microseconds are written as 123 and read back as 123000.
                const std::pair<const char*, unsigned> fields[] = {
                    {"year", e.year},     {"month", e.month},   {"day", e.day},
                    {"hour", e.hour},     {"minute", e.minute}, {"second", e.second},
                    {"millisecond", e.microseconds / 1000u}};
                for (const auto& [name, value] : fields) {
                    w.Key(name);
                    w.Uint(value);
                }
            }
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    // The added 1 is the line break appended below. The size is tested before the text is read
    // back because the import reports an oversized file by its status alone, with no log line to
    // show the person.
    if (buffer.GetSize() + 1 > kMaxScheduleFileBytes) {
        // Its own import would refuse the file.
        out.error = StringPrintf("The schedule is too large to export: its file would hold %zu bytes, more than the "
                                 "%zu bytes of a schedule file.  Shorten the descriptions of its events.",
                                 buffer.GetSize() + 1, kMaxScheduleFileBytes);
        return out;
    }
    std::string document = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    // The controller may hold what a file cannot (a day count beyond 366, a year outside
    // 1970-2105, a date the calendar does not have): such a file would not import back,
    // so it is not written; the import's own check names the values.
    const ScheduleImport back = ReadScheduleFile(document, kMaxRelays, eventsPerRelay);
    // The text was read with kMaxRelays, so the size of a particular controller plays no part
    // here. A day count of 400, for instance, passes the first validation pass and fails the DY-5
    // one with the rule "maximum", and that line ends up in the error.
    if (back.status != ImportStatus::Ok) {
        out.error = std::string(kUnexportableText) + back.log;
        return out;
    }
    out.text = std::move(document);
    out.ok = true;
    return out;
}

// Records and descriptions are filled after the last check, so a refused file yields a status, and
// for Invalid a log, but no partly filled schedule.
ScheduleImport ReadScheduleFile(const std::string& text, unsigned relayCount, unsigned eventsPerRelay)
{
    ScheduleImport in;
    Document schema;
    if (!ParseSchema(schema)) {
        in.status = ImportStatus::SchemaBroken;
        return in;
    }
    if (text.size() > kMaxScheduleFileBytes) {
        Debug_Printf("%s - %zu bytes, more than a schedule file holds", "ReadScheduleFile", text.size());
        in.status = ImportStatus::TooLarge;
        return in;
    }
    {
        // The nesting is measured while reading, before the document is built.
        DepthGuard guard;
        rapidjson::Reader reader;
        rapidjson::MemoryStream bytes(text.data(), text.size());
        // The same kind of stream that Document::Parse builds from a pointer and a length, so both
        // readings see the same characters; it skips a UTF-8 byte order mark at the start.
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
        // The result is not looked at: this reading answers just the question of depth. A syntax
        // error shows up again in the parse below, which reports it with its position.
        reader.Parse<kParseFlags>(stream, guard);
        if (guard.tooDeep) {
            SchemaValidationLog(in.log, "#: values nested more than %u levels deep (a schedule file nests 5)",
                                kMaxDepth);
            in.status = ImportStatus::Invalid;
            return in;
        }
    }
    Document doc;
    doc.Parse<kParseFlags>(text.data(), text.size());
    if (doc.HasParseError()) {
        Debug_Printf("%s - not a JSON document: %s at %zu", "ReadScheduleFile",
                     rapidjson::GetParseError_En(doc.GetParseError()), doc.GetErrorOffset());
        in.status = ImportStatus::Corrupt;
        return in;
    }

    // The document as a whole, then every event against its relay's time source.
    LogRepeatedMembers(in.log, doc, "#");
    {
        // Validation stops at the first violation it meets, so this pass may leave further
        // problems to be found when the file is read again after a correction.
        rapidjson::SchemaDocument whole(schema);
        rapidjson::SchemaValidator validator(whole);
        if (!doc.Accept(validator))
            LogViolation(in.log, validator, schema, doc, "#");
    }
    const auto full = [&in] { return LogLines(in.log) >= kMaxLogLines; };
    // Going on with an empty log is what permits the direct indexing below: the document is then
    // known to be an object whose "relays" is an array of objects, each "events" an array.
    if (in.log.empty()) {
        const Value& relays = doc["relays"];
        // The outer loop runs over the time sources so that each definition is compiled into a
        // validator once and reused for all relays of that source. Log lines are therefore grouped
        // by source and not by the order of relays in the file.
        for (const char* source : {kCountText, kUtcText, kHoldText}) {
            const Document definition = DefinitionSchema(schema, source);
            rapidjson::SchemaDocument eventSchema(definition);
            rapidjson::SchemaValidator validator(eventSchema);
            for (rapidjson::SizeType r = 0; r < relays.Size() && !full(); ++r) {
                const Value& relay = relays[r];
                if (StringMember(relay, "event_type") != source || !relay.HasMember("events"))
                    continue;
                const Value& events = relay["events"];
                // One held state per relay: a second one would be lost on the way to the records.
                if (source == std::string(kHoldText) && events.Size() > 1)
                    SchemaValidationLog(in.log, "#/relays/%u/events: a HOLD relay has one event, not %u", r,
                                        events.Size());
                for (rapidjson::SizeType e = 0; e < events.Size() && !full(); ++e) {
                    // A validator keeps the state and the error of its last run, so without this
                    // an event would be judged together with the one before it.
                    validator.Reset();
                    if (!events[e].Accept(validator)) {
                        LogViolation(in.log, validator, definition, events[e],
                                     StringPrintf("#/relays/%u/events/%u", r, e));
                        // The date check below needs a month from 1 to 12 and a year in range,
                        // which an event that failed its definition does not promise.
                        continue;
                    }
                    // A date the calendar does not have would reach the controller as typed.
                    const unsigned year = UIntMember(events[e], "year");
                    const unsigned month = UIntMember(events[e], "month");
                    const unsigned day = UIntMember(events[e], "day");
                    // The schema lets any day up to 31 through, so day 31 of month 4 is caught
                    // here. The source is tested first: a DY-5 or HOLD event has no month, and
                    // MonthLength would be asked about month 0.
                    if (source == std::string(kUtcText) &&
                        day > static_cast<unsigned>(shellctl::MonthLength(static_cast<int>(month), static_cast<int>(year))))
                        SchemaValidationLog(in.log, "#/relays/%u/events/%u/day: %u is past the end of month %u of %u",
                                            r, e, day, month, year);
                }
            }
        }
        // The ids of the relay objects the import takes: each names a relay of the controller,
        // and no two name the same one (a second object would lay its events over the first's).
        std::map<unsigned, rapidjson::SizeType> taken;
        // The bounds match those of the loop that fills the records: objects past the first
        // relayCount are neither checked nor imported. Change both together, or an unchecked id
        // would choose a record there.
        for (rapidjson::SizeType r = 0; r < relays.Size() && r < relayCount && !full(); ++r) {
            const Value& relay = relays[r];
            if (!relay.HasMember("id") || !relay["id"].IsUint())
                continue;
            // emplace keeps the first object's index when an id comes again, which lets the
            // message point at both: ids 3, 5, 3 give a line for #/relays/2 that names #/relays/0.
            const unsigned id = relay["id"].GetUint();
            if (id >= relayCount)
                SchemaValidationLog(in.log, "#/relays/%u/id: %u is not below the relay count %u", r, id, relayCount);
            else if (!taken.emplace(id, r).second)
                SchemaValidationLog(in.log, "#/relays/%u/id: %u is the id of #/relays/%u too", r, id, taken[id]);
        }
        if (full())
            SchemaValidationLog(in.log, "(further problems are not listed)");
    }
    if (!in.log.empty()) {
        in.status = ImportStatus::Invalid;
        return in;
    }

    // Gives every relay up to the bound a record, so one the file does not mention comes back
    // cleared. The bound of kMaxRelays keeps the cast to a byte exact; index 256 would turn into 0
    // again.
    for (unsigned relay = 0; relay < relayCount && relay < kMaxRelays; ++relay)
        in.records[static_cast<uint8_t>(relay)] = ClearedRecord(static_cast<uint8_t>(relay));
    const Value& relays = doc["relays"];
    for (rapidjson::SizeType r = 0; r < relays.Size() && r < relayCount; ++r) {
        const Value& object = relays[r];
        if (!object.HasMember("id") || !object.HasMember("events"))
            continue;
        const unsigned id = UIntMember(object, "id");
        IXARelayRecord& record = in.records[static_cast<uint8_t>(id)];
        const uint8_t source = SourceFromText(StringMember(object, "event_type"));
        const Value& events = object["events"];
        // Events beyond this count are not taken: with five events per relay, a sixth in the file
        // is passed over. A HOLD relay takes one, or none if the controller has no events per
        // relay.
        const size_t slots = source == kSourceHold ? std::min(eventsPerRelay, 1u) : SlotsOf(source, eventsPerRelay);
        // A relay takes its time source with its first event: a source without events is
        // no schedule, and would show nothing the editor could export again.
        for (rapidjson::SizeType i = 0; i < events.Size() && i < slots; ++i) {
            const Value& event = events[i];
            record.SetRelayNumber(static_cast<uint8_t>(id));
            record.SetEventType(source);
            // The position in the file becomes the slot, for the description here and for the
            // event written below, so the two stay together.
            in.descriptions[id][i] = StringMember(event, "description");
            const uint8_t action = ActionFromText(StringMember(event, "action"));
            if (source == kSourceCount) {
                CountEvent e;
                e.action = action;
                const std::string direction = StringMember(event, "direction");
                // The sign is searched for anywhere in the text, so "+" and "  +  " mean the same.
                // Minus is tested second and overwrites plus: "+-" gives '-'. Text with neither
                // sign leaves 0.
                if (direction.find('+') != std::string::npos)
                    e.direction = '+';
                if (direction.find('-') != std::string::npos)
                    e.direction = '-';
                e.day = static_cast<uint16_t>(UIntMember(event, "day"));
                e.hour = static_cast<uint8_t>(UIntMember(event, "hour"));
                e.minute = static_cast<uint8_t>(UIntMember(event, "minute"));
                e.second = static_cast<uint8_t>(UIntMember(event, "second"));
                e.tenths = static_cast<uint8_t>(UIntMember(event, "tenth"));
                // The file has no member for the active flag, since being listed means being
                // active. Without it the export would skip the slot.
                e.active = 1;
                WriteCountEvent(record, i, e);
            } else if (source == kSourceUtc) {
                UtcEvent e;
                e.action = action;
                // At most 999 * 1000 = 999000, well within the field.
                e.microseconds = UIntMember(event, "millisecond") * 1000u;
                e.second = static_cast<uint8_t>(UIntMember(event, "second"));
                e.minute = static_cast<uint8_t>(UIntMember(event, "minute"));
                e.hour = static_cast<uint8_t>(UIntMember(event, "hour"));
                e.month = static_cast<uint8_t>(UIntMember(event, "month"));
                e.day = static_cast<uint8_t>(UIntMember(event, "day"));
                e.year = static_cast<uint16_t>(UIntMember(event, "year"));
                e.active = 1;
                WriteUtcEvent(record, i, e);
            } else if (source == kSourceHold) {
                // Written into the record directly, as this source has no slots; the limit of one
                // event above means nothing overwrites it.
                record.bytes[kHoldActionAt] = action;
            }
        }
    }
    in.status = ImportStatus::Ok;
    return in;
}

}  // namespace relays
