/*
 * Holds the program's fixed texts and finds them by number. Table builds one constant map on first
 * use, and LoadProgramString searches it and converts the text found to a QString. The map is not
 * changed after it is built, so lookups need no lock.
 */
#include "trawlmark/shell/stringtable.h"

#include <map>

namespace {

const std::map<unsigned, const char*>& Table()
{
    // Built once, on the first call; the language makes that first initialization thread-safe. The
    // order of the entries does not matter, but of two entries with the same number the map would
    // keep only the first. A number declared in the header without an entry here counts as
    // unknown.
    static const std::map<unsigned, const char*> table = {
        {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
        {IDH_GNSS_INTERFERENCE,
         "Enable or disable interference detection features (broadband and continous wave)"},
        {IDH_GNSS_OFFSET,
         "Specification for a fractional second offset to the top of second pulse received from the GPS/GNSS "
         "receiver. A typical use would be for adding an antenna cable delay. "},
        {IDH_GNSS_BROADBAND, "Threshold for broadband jamming detection, in dB.  Allowable range is 0 - 15."},
        {IDH_GNSS_CONTINUOUS_WAVE, "Threshold for continous wave jamming detection, in dB.  Allowable range is 0 - 31."},
        {IDH_GNSS_AUGMENTATION,
         "Augmentation of a global navigation satellite system is a method of improving the navigation system's "
         "attributes, such as accuracy, reliability, and availability, through the integration of external "
         "information into the calculation process.  Note: some options are available only with certain GNSS "
         "constellations, or in certain geographical areas."},
        {IDH_GNSS_DGPS, "Enable or disable Differential GPS."},
        {IDH_GNSS_QZSS, "Enable or disable QZSS augmentation.  Note: requires GPS."},
        {IDH_GNSS_IMES, "Enable or disable IMES augmentation. Note: available only in Japan."},
        {IDH_GNSS_SBAS,
         "Enable or disable Satellite-Based Augmentation System.  Note: will result in degraded time accuracy and IS "
         "NOT RECOMMENDED."},
        {IDH_GNSS_CONSTELLATIONS,
         "GNSS satellite constellations to track/use.  Note: certain constellation combinations may not be "
         "available.  The configuration dialog will advise of unavailable combinations."},
        {IDH_GNSS_SURVEY_IN,
         "When enabled, allows unit to operate in fixed mode (stationary) configuration providing improved timing "
         "characteristics with fewer available satellites."},
        {IDH_IXA_SELECT_RELAY,
         "Selects one relay within the QV-IXA device for which to view or edit scheduled events."},
        {IDH_IXA_EVENT_LIST, "The list of events configured on the selected relay."},
        {IDH_IXA_SAVE_CHANGES, "Save the current relay schedule to the QV-IXA device."},
        {IDH_IXA_ADD_EVENT, "Add an event to the selected relay's event list."},
        {IDH_IXA_DELETE_EVENTS, "Delete the currently-selected event(s) from schedule."},
        {IDH_IXA_CLEAR_RELAY, "Clear all events on  the selected relay."},
    };
    return table;
}

}  // namespace

// For example, 103 finds the sockets message and returns true, while 112 has no entry, so the
// result is false and the caller's `text` keeps its old value.
bool LoadProgramString(unsigned number, QString& text)
{
    const auto it = Table().find(number);
    if (it == Table().end())
        return false;
    // Each byte becomes one character, so a text added to the table must be Latin-1: a UTF-8
    // character of two bytes would show as two characters.
    text = QString::fromLatin1(it->second);
    return true;
}
