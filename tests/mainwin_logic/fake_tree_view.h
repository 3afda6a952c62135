// An in-memory tree standing in for the tree control: items with parent, children in
// display order, text, italic flag, colour and expansion.
#pragma once

#include "trawlmark/devicelist/devicetree.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Keeps a tree in memory so that code written against DeviceTreeView can run and its result be
// read back. Items live by value in a map keyed by id, while the parent's child list, or roots_
// for parent 0, holds the display order, so inserting and deleting must update both. Ids count up
// from 1 and are not reused, which leaves 0 free to mean "no parent". Lookups of an item go
// through at(), so an unknown id throws instead of creating an entry.
class FakeTreeView : public DeviceTreeView {
public:
    struct Item {
        DeviceTreeItem parent = 0;
        std::vector<DeviceTreeItem> children;
        std::string text;
        bool italic = false;
        uint32_t color = 0xFFFFFFFFu;
        bool expanded = false;
    };

    DeviceTreeItem InsertSorted(DeviceTreeItem parent, const std::string& text) override
    {
        const DeviceTreeItem id = next_++;
        items_[id].parent = parent;
        items_[id].text = text;
        std::vector<DeviceTreeItem>& siblings = Children(parent);
        auto at = siblings.begin();
        // Stops at the first sibling that the new text sorts before; an equal text does not stop
        // it, so a second "B" put into A, B, C lands after the first.
        while (at != siblings.end() && !TreeTextLess(text, items_.at(*at).text))
            ++at;
        siblings.insert(at, id);
        return id;
    }
    std::string ItemText(DeviceTreeItem item) const override { return items_.at(item).text; }
    void SetItemText(DeviceTreeItem item, const std::string& text) override
    {
        items_.at(item).text = text;
        // Counts calls, not differences: setting the text an item already has still adds one.
        ++textChanges;
    }
    void SetItemItalic(DeviceTreeItem item, bool italic) override { items_.at(item).italic = italic; }
    void SetItemColor(DeviceTreeItem item, uint32_t color) override { items_.at(item).color = color; }
    void Expand(DeviceTreeItem item) override { items_.at(item).expanded = true; }
    bool HasChildren(DeviceTreeItem item) const override { return !items_.at(item).children.empty(); }
    void DeleteItem(DeviceTreeItem item) override
    {
        // A copy, because each child's own DeleteItem erases that child from this item's live
        // list, which would upset a loop running over it.
        const Item gone = items_.at(item);
        for (DeviceTreeItem child : std::vector<DeviceTreeItem>(gone.children))
            DeleteItem(child);
        std::vector<DeviceTreeItem>& siblings = Children(gone.parent);
        siblings.erase(std::find(siblings.begin(), siblings.end(), item));
        // Erased last: the children's calls still look this item up as their parent.
        items_.erase(item);
    }

    const Item& Get(DeviceTreeItem item) const { return items_.at(item); }
    bool Exists(DeviceTreeItem item) const { return items_.count(item) != 0; }
    size_t Count() const { return items_.size(); }

    // The tree as text: one line per item, indented two blanks per level.
    std::string Dump() const
    {
        std::string out;
        DumpChildren(0, 0, out);
        return out;
    }

    int textChanges = 0;

private:
    std::vector<DeviceTreeItem>& Children(DeviceTreeItem parent)
    {
        return parent ? items_.at(parent).children : roots_;
    }
    void DumpChildren(DeviceTreeItem parent, int depth, std::string& out) const
    {
        const std::vector<DeviceTreeItem>& list = parent ? items_.at(parent).children : roots_;
        for (DeviceTreeItem id : list) {
            out += std::string(static_cast<size_t>(depth) * 2, ' ') + items_.at(id).text + "\n";
            DumpChildren(id, depth + 1, out);
        }
    }

    std::map<DeviceTreeItem, Item> items_;
    std::vector<DeviceTreeItem> roots_;
    DeviceTreeItem next_ = 1;
};
