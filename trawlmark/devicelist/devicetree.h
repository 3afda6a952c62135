// The main window's device tree and detail list as plain data, without widgets.
//
// The tree has three levels: family headers (the family group name), product headers
// under them (the model description) and one item per device (the device name). The
// node list records, for every tree item and for every row of the detail list, which
// family, product and device it stands for; it is searched from the front, so the first
// matching node wins.
//
// The model never reads device objects: the window copies what it needs of each device
// into a DeviceSnapshot (under the device's own mutex) and hands the snapshots in, and
// the model changes the tree only through DeviceTreeView, which the window implements
// over its tree control and the tests over a plain in-memory tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// An opaque handle of one tree item; 0 is none.
using DeviceTreeItem = std::uintptr_t;

// One record per tree item or detail-list row.
struct DeviceTreeNode {
    enum : uint8_t { KIND_TREE = 1, KIND_ROW = 2 };
    enum : uint8_t { LEVEL_FAMILY = 0, LEVEL_PRODUCT = 1, LEVEL_DEVICE = 2 };

    uint8_t kind = 0;
    uint8_t level = 0;
    uint32_t family = 0;   // family id of the device object
    uint32_t product = 0;  // device id of the device object (the model within the family)
    uint32_t device = 0;   // short id (MAC bytes 2-5, big-endian)
    uint16_t count = 0;    // family-list rows: devices of that product; device rows: 1; tree nodes: 0
    DeviceTreeItem item = 0;  // tree nodes: their item
    int32_t row = 0;          // device rows: their list row
};

// Where a device was last heard, as far as its colour goes.
enum class DeviceInterfaceKind : uint8_t { None, Network, UsbSerial, TrueSerial };

// What the tree and the detail list need of one device, copied out under its mutex.
struct DeviceSnapshot {
    uint32_t family = 0;
    uint32_t product = 0;
    uint32_t shortId = 0;
    std::string familyGroupName;
    std::string modelDescription;
    std::string deviceName;
    uint32_t ipAddress = 0;  // dotted-form number (192.168.0.1 is 0xC0A80001)
    DeviceInterfaceKind interfaceKind = DeviceInterfaceKind::None;
    uint8_t transport = 0;  // TransportKind
    std::array<uint8_t, 3> firmware{};
    bool announced = false;          // reply event 1 is signalled
    bool downloadAnnounced = false;  // reply event 261 is signalled
    bool ready = false;              // CNetAppliance::IsReady
    uint32_t changeCount = 0;        // the device's change count, read before the fields
};

// What the model does to the tree control.
class DeviceTreeView {
public:
    virtual ~DeviceTreeView() = default;
    // Inserts an item with `text` among the children of `parent` (0: the root) in
    // sorted order; returns its handle.
    virtual DeviceTreeItem InsertSorted(DeviceTreeItem parent, const std::string& text) = 0;
    virtual std::string ItemText(DeviceTreeItem item) const = 0;
    virtual void SetItemText(DeviceTreeItem item, const std::string& text) = 0;
    virtual void SetItemItalic(DeviceTreeItem item, bool italic) = 0;
    // 0x00BBGGRR.
    virtual void SetItemColor(DeviceTreeItem item, uint32_t colorRef) = 0;
    virtual void Expand(DeviceTreeItem item) = 0;
    virtual bool HasChildren(DeviceTreeItem item) const = 0;
    // Deletes the item (and anything under it).
    virtual void DeleteItem(DeviceTreeItem item) = 0;
    // Deletes every one of `items` (none under another of them): as DeleteItem on each,
    // which a control may do at once for all of them.
    virtual void DeleteItems(const std::vector<DeviceTreeItem>& items)
    {
        for (DeviceTreeItem item : items)
            DeleteItem(item);
    }
};

// Device item colours (0x00BBGGRR).
constexpr uint32_t kDeviceColorLinkLocal = 0x0000FF;  // red
constexpr uint32_t kDeviceColorUsb = 0xFF6400;        // blue
constexpr uint32_t kDeviceColorPrivate = 0x00C800;    // green
constexpr uint32_t kDeviceColorSerial = 0xCC3299;     // purple
constexpr uint32_t kDeviceColorPlain = 0x000000;      // black

// The text colour of a device item from its address and the interface it was heard on:
// 169.254.x.x red; otherwise a USB serial port blue; 192.168.x.x green (network, true
// serial port or none); other addresses purple on the true serial port, else black.
uint32_t DeviceItemColor(uint32_t ipAddress, DeviceInterfaceKind kind);

// The Located column: 1 "Unicast", 2 "Broadcast", 3 "Uni/Broadcast", 4 "Multicast",
// 16 "USB", 48 "Serial", anything else "???".
const char* LocatedText(uint8_t transport);

// The Name column of a product list: families 512, 1024, 2053, 2067, 2068 and 2070 add
// " (Device ID: n)" with n the low 16 bits of the short id; others show the bare name.
std::string DetailDeviceName(uint32_t family, const std::string& deviceName, uint32_t shortId);

// The order of sorted tree items: case-insensitive, then byte-wise for texts that differ
// only in case.
bool TreeTextLess(const std::string& a, const std::string& b);

// The texts of one tree item's children in their order, kept beside the tree control so
// that a sorted insertion neither walks the children nor converts their texts: while
// the texts are in order (the usual case) the place is found by binary search. A renamed
// item keeps its place, as in the control, which may leave the texts out of order; then
// the place is found by the same walk the control's own sorted insertion makes.
class SortedChildTexts {
public:
    // Where an item with `text` goes: before the first child whose text sorts after it
    // (TreeTextLess), so after every equal one.
    size_t InsertPosition(const std::string& text) const;
    void Insert(size_t at, const std::string& text);
    void Rename(size_t at, const std::string& text);
    void Erase(size_t at);
    void Clear();
    size_t size() const { return texts_.size(); }

private:
    // Whether the pair (i, i + 1) is out of order.
    bool Descends(size_t i) const;
    // Adds (`sign` 1) or removes (-1) the out-of-order pairs that touch position `at`.
    void CountAround(size_t at, int sign);

    // Held by pointer: an insertion near the front of a large product moves pointers,
    // not strings.
    std::vector<std::unique_ptr<std::string>> texts_;
    size_t descents_ = 0;  // adjacent pairs out of order
};

// Families whose appearance shows the event-clock report button.
bool FamilyShowsReportButton(uint32_t family);

// The detail list as the window shows it.
struct DetailColumn {
    std::string title;
    int width = 0;  // pixels at 96 dots per inch
};
struct DetailRow {
    std::vector<std::string> cells;
    // Device rows carry the device's short id; the rows of a family list carry none.
    std::optional<uint32_t> shortId;
};
struct DetailList {
    std::vector<DetailColumn> columns;
    std::vector<DetailRow> rows;
};

struct TreeUpdateResult {
    bool showReportButton = false;  // a device of family 2051, 2067 or 2070 got its item
    int itemsAdded = 0;             // device items added in this tick
};

// The identity of a device in the tree.
struct DeviceTreeKey {
    uint32_t family = 0;
    uint32_t product = 0;
    uint32_t shortId = 0;
};

class DeviceTreeModel {
public:
    // The node list, in order.
    std::vector<DeviceTreeNode> Nodes() const;

    // One tree tick: every device whose announcement (or download-protocol announcement)
    // arrived gets its headers and item, its current name, its font (italic until ready)
    // and its colour. `autoExpandLevel` above 0 expands a family when a product header is
    // added under it, above 1 a product when a device is added under it. The window hands
    // in only the devices that changed since its last tick: the others are shown already.
    TreeUpdateResult Update(const std::vector<DeviceSnapshot>& devices, DeviceTreeView& view, int autoExpandLevel);

    // Removes the device's item, then its product header when it has no item left, then
    // its family header when that has no product left. A device without an item is
    // skipped; a missing header is logged. Only header nodes are ever removed with them.
    void Cleanup(uint32_t family, uint32_t product, uint32_t shortId, DeviceTreeView& view);
    // The same for many devices at once, in time that grows with their number (the
    // devices a Discover drops): their items go in one DeleteItems, then the headers left
    // empty in another, and so on up.
    void Cleanup(const std::vector<DeviceTreeKey>& devices, DeviceTreeView& view);

    // The node of a tree item, or none.
    const DeviceTreeNode* FindByItem(DeviceTreeItem item) const;
    // The first tree node (kind 1) of that level and identity (product and device are
    // compared only where the level has them).
    const DeviceTreeNode* FindTreeNode(uint8_t level, uint32_t family, uint32_t product = 0,
                                       uint32_t shortId = 0) const;
    // The first node of any kind whose short id equals `shortId` (rows of a product list
    // carry the device's short id), or none.
    const DeviceTreeNode* FindByShortId(uint32_t shortId) const;

    // Refills the detail list for a clicked header: the row nodes of the previous list
    // are removed and those of the new one appended. A family header lists one row per
    // product with its count; a product header one row per device of that product, in
    // the devices' order. Any other node gives an empty list (no columns).
    DetailList PopulateDetailList(const DeviceTreeNode& header, const std::vector<DeviceSnapshot>& devices);
    // Removes every row node (the detail list was emptied).
    void ClearRows();

private:
    // The identity of a tree node: its level and the fields that level has.
    struct TreeKey {
        uint8_t level = 0;
        uint32_t family = 0;
        uint32_t product = 0;
        uint32_t device = 0;
        bool operator==(const TreeKey&) const = default;
    };
    struct TreeKeyHash {
        size_t operator()(const TreeKey& k) const;
    };
    static TreeKey KeyOf(uint8_t level, uint32_t family, uint32_t product, uint32_t shortId);

    DeviceTreeNode* FindTree(uint8_t level, uint32_t family, uint32_t product, uint32_t shortId);
    void AppendTreeNode(const DeviceTreeNode& node);
    // Takes a tree node out of the list: marked removed where it is (kind 0, out of the
    // index), so that no other node moves; the removed ones are swept out together once
    // they are as many as the others.
    void RemoveNode(DeviceTreeNode* node);
    // Drops the removed nodes and `alsoRows` the row nodes, then indexes anew.
    void Sweep(bool alsoRows);
    // After nodes were removed (positions moved): the index anew.
    void Reindex();

    // Tree and row nodes in order, and removed ones (kind 0) not yet swept out.
    std::vector<DeviceTreeNode> nodes_;
    size_t removed_ = 0;
    // Identity -> position of the first tree node with it (the one a search from the
    // front finds).
    std::unordered_map<TreeKey, size_t, TreeKeyHash> treeIndex_;
};
