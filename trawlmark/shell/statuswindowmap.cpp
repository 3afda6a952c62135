/*
 * Tracks which device has a status window open, keeping flag and window pointer in step.
 * OpenWindow goes through Lookup, so merely asking about an unknown short id adds a closed entry.
 */
#include "trawlmark/shell/statuswindowmap.h"

QObject* StatusWindowMap::OpenWindow(uint32_t shortId)
{
    Entry& entry = Lookup(shortId);
    if (!entry.open)
        return nullptr;
    if (!entry.window) {
        // The window went away without clearing its entry: the entry is closed.
        entry.open = 0;
        return nullptr;
    }
    return entry.window.data();
}

void StatusWindowMap::MarkOpen(uint32_t shortId, QObject* window)
{
    Entry& entry = Lookup(shortId);
    entry.open = 1;
    entry.window = window;
}

void StatusWindowMap::MarkClosed(uint32_t shortId)
{
    // Searched with find, since Lookup would insert an entry just to close it.
    auto it = entries_.find(shortId);
    if (it == entries_.end())
        return;
    it->second.open = 0;
    it->second.window = nullptr;
}

StatusWindowMap& StatusWindowMap::Program()
{
    static StatusWindowMap map;
    return map;
}
