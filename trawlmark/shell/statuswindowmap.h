// The program's map of open status windows: one entry per device short id (MAC bytes
// 2-5), created zeroed the first time a short id is looked up. A status window sets its
// entry's open flag and window when it opens and clears both when it closes; the Status
// command brings an open window back instead of opening a second one.
//
// The window is held by QPointer, so an entry never keeps a dangling reference to a
// window that was destroyed without clearing it. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>

class StatusWindowMap {
public:
    struct Entry {
        uint8_t open = 0;
        QPointer<QObject> window;
    };

    // The entry of `shortId`, inserted zeroed when missing.
    Entry& Lookup(uint32_t shortId) { return entries_[shortId]; }
    // The entry's window when the entry is open and its window still exists, else null.
    QObject* OpenWindow(uint32_t shortId);
    // Marks the entry open with `window`.
    void MarkOpen(uint32_t shortId, QObject* window);
    // Clears the entry (open flag 0, no window); nothing when there is none.
    void MarkClosed(uint32_t shortId);

    bool Contains(uint32_t shortId) const { return entries_.count(shortId) != 0; }
    size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

    // The program-wide map, emptied at program exit.
    static StatusWindowMap& Program();

private:
    std::map<uint32_t, Entry> entries_;
};
