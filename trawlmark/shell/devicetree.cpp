/*
 * Keeps one flat node vector that mirrors the family, product and device items of a tree view and
 * also holds the rows of the current detail list. Update adds and restyles tree items from device
 * snapshots, Cleanup takes a device out together with headers left empty, and PopulateDetailList
 * replaces the rows for a clicked header. Nodes are found by linear search on level and ids, and
 * the view's items are reached through the handle stored in each node. Pointers to nodes last only
 * until the vector changes, so item handles are copied out first.
 */
#include "trawlmark/shell/devicetree.h"

#include "corvalink/debuglog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

uint32_t DeviceItemColor(uint32_t ipAddress, DeviceInterfaceKind kind)
{
    const uint32_t firstTwo = ipAddress >> 16;
    if (firstTwo == 0xA9FEu)  // 169.254.x.x: the device gave itself a link-local address
        return kDeviceColorLinkLocal;
    if (kind == DeviceInterfaceKind::UsbSerial)
        return kDeviceColorUsb;
    if (firstTwo == 0xC0A8u)  // 192.168.x.x
        return kDeviceColorPrivate;
    if (kind == DeviceInterfaceKind::TrueSerial)
        return kDeviceColorSerial;
    return kDeviceColorPlain;
}

const char* LocatedText(uint8_t transport)
{
    switch (transport) {
    case 1: return "Unicast";
    case 2: return "Broadcast";
    case 3: return "Uni/Broadcast";
    case 4: return "Multicast";
    case 16: return "USB";
    case 48: return "Serial";
    // Transport 0, which ResetDevicesForDiscover leaves behind, also ends up here.
    default: return "???";
    }
}

std::string DetailDeviceName(uint32_t family, const std::string& deviceName, uint32_t shortId)
{
    switch (family) {
    case 512:
    case 1024:
    case 2053:
    case 2067:
    case 2068:
    case 2070: {
        std::string text;
        // Only the low 16 bits are shown: a short id of 0x00010005 reads "Device ID: 5".
        StringFormat(text, "%s (Device ID: %u)", deviceName.c_str(), static_cast<unsigned>(shortId & 0xFFFFu));
        return text;
    }
    default:
        return deviceName;
    }
}

// Compares without case first, then by length, then by exact bytes, so only identical strings tie.
// "com10" comes before "COM2" because '1' is below '2', "COM" before "com1" because it is shorter,
// and "COM" before "com" by the final byte comparison.
bool TreeTextLess(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values other than EOF, so a plain char above 127 needs
        // the cast.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

bool FamilyShowsReportButton(uint32_t family)
{
    return family == 2051 || family == 2067 || family == 2070;
}

// Ids below the requested level are ignored, which is why callers pass 0 for them: a family search
// compares the family alone, a product search adds the product, a device search all three. Detail
// rows are skipped, as they carry the same ids as tree nodes. The result points into nodes_ and is
// void once a node is added or erased.
DeviceTreeNode* DeviceTreeModel::FindTree(uint8_t level, uint32_t family, uint32_t product, uint32_t shortId)
{
    for (DeviceTreeNode& node : nodes_) {
        if (node.kind != DeviceTreeNode::KIND_TREE || node.level != level || node.family != family)
            continue;
        if (level >= DeviceTreeNode::LEVEL_PRODUCT && node.product != product)
            continue;
        if (level == DeviceTreeNode::LEVEL_DEVICE && node.device != shortId)
            continue;
        return &node;
    }
    return nullptr;
}

const DeviceTreeNode* DeviceTreeModel::FindTreeNode(uint8_t level, uint32_t family, uint32_t product,
                                                    uint32_t shortId) const
{
    // The cast only lets both versions share one search; FindTree changes nothing.
    return const_cast<DeviceTreeModel*>(this)->FindTree(level, family, product, shortId);
}

const DeviceTreeNode* DeviceTreeModel::FindByItem(DeviceTreeItem item) const
{
    // Item 0 means no item; Update also passes it as the parent of top-level families.
    if (!item)
        return nullptr;
    for (const DeviceTreeNode& node : nodes_)
        if (node.kind == DeviceTreeNode::KIND_TREE && node.item == item)
            return &node;
    return nullptr;
}

const DeviceTreeNode* DeviceTreeModel::FindByShortId(uint32_t shortId) const
{
    for (const DeviceTreeNode& node : nodes_)
        if (node.device == shortId && node.level == DeviceTreeNode::LEVEL_DEVICE)
            return &node;
    return nullptr;
}

// `node` must point into nodes_, since its position is computed from the vector's start. Erasing
// shifts the later nodes, so node pointers held by a caller must not be used afterwards.
void DeviceTreeModel::RemoveNode(const DeviceTreeNode* node)
{
    const auto at = nodes_.begin() + (node - nodes_.data());
    nodes_.erase(at);
}

// Creates missing headers from the top down, because each insertion needs its parent's item. Two
// new devices of one new family and product give four nodes but itemsAdded 2, as headers are not
// counted. Devices absent from `devices` are left in the tree; Cleanup removes them.
TreeUpdateResult DeviceTreeModel::Update(const std::vector<DeviceSnapshot>& devices, DeviceTreeView& view,
                                         int autoExpandLevel)
{
    TreeUpdateResult result;
    for (const DeviceSnapshot& d : devices) {
        if (!d.announced && !d.downloadAnnounced) {
            // Silent since its events were re-armed (a reboot, factory defaults): a device
            // already shown turns italic until it answers again; an unknown one stays out.
            if (const DeviceTreeNode* node = FindTree(DeviceTreeNode::LEVEL_DEVICE, d.family, d.product, d.shortId))
                view.SetItemItalic(node->item, !d.ready);
            continue;
        }

        // Nodes are looked up again after every append: the vector may have moved.
        DeviceTreeItem familyItem = 0;
        if (const DeviceTreeNode* f = FindTree(DeviceTreeNode::LEVEL_FAMILY, d.family, 0, 0)) {
            familyItem = f->item;
        } else {
            familyItem = view.InsertSorted(0, d.familyGroupName);
            DeviceTreeNode n;
            n.kind = DeviceTreeNode::KIND_TREE;
            n.level = DeviceTreeNode::LEVEL_FAMILY;
            n.family = d.family;
            n.item = familyItem;
            nodes_.push_back(n);
        }

        DeviceTreeItem productItem = 0;
        if (const DeviceTreeNode* p = FindTree(DeviceTreeNode::LEVEL_PRODUCT, d.family, d.product, 0)) {
            productItem = p->item;
        } else {
            productItem = view.InsertSorted(familyItem, d.modelDescription);
            DeviceTreeNode n;
            n.kind = DeviceTreeNode::KIND_TREE;
            n.level = DeviceTreeNode::LEVEL_PRODUCT;
            n.family = d.family;
            n.product = d.product;
            n.item = productItem;
            nodes_.push_back(n);
            // Expansion happens only when a child is added, so later updates do not reopen a
            // header the user collapsed. Level 1 opens families; level 2 opens products as well.
            if (autoExpandLevel > 0)
                view.Expand(familyItem);
        }

        DeviceTreeItem deviceItem = 0;
        if (const DeviceTreeNode* node = FindTree(DeviceTreeNode::LEVEL_DEVICE, d.family, d.product, d.shortId)) {
            deviceItem = node->item;
            if (view.ItemText(deviceItem) != d.deviceName)
                view.SetItemText(deviceItem, d.deviceName);
        } else {
            deviceItem = view.InsertSorted(productItem, d.deviceName);
            DeviceTreeNode n;
            n.kind = DeviceTreeNode::KIND_TREE;
            n.level = DeviceTreeNode::LEVEL_DEVICE;
            n.family = d.family;
            n.product = d.product;
            n.device = d.shortId;
            n.item = deviceItem;
            nodes_.push_back(n);
            ++result.itemsAdded;
            if (autoExpandLevel > 1)
                view.Expand(productItem);
            // Set only for devices added in this call, so false does not mean that no such device
            // is in the tree.
            if (FamilyShowsReportButton(d.family))
                result.showReportButton = true;
        }

        // Runs for new and known devices alike, so the style follows changes in readiness, address
        // or interface.
        view.SetItemItalic(deviceItem, !d.ready);
        view.SetItemColor(deviceItem, DeviceItemColor(d.ipAddress, d.interfaceKind));
    }
    return result;
}

// Works from the device upwards, because a header may go only once the view reports no children
// under it. Removing the sole device of a sole product takes all three items away; with a second
// device under the product, both headers stay. An unknown device changes nothing.
void DeviceTreeModel::Cleanup(uint32_t family, uint32_t product, uint32_t shortId, DeviceTreeView& view)
{
    const DeviceTreeNode* deviceNode = FindTree(DeviceTreeNode::LEVEL_DEVICE, family, product, shortId);
    if (!deviceNode)
        return;
    const DeviceTreeItem deviceItem = deviceNode->item;
    // The item handle was copied above because deviceNode is no longer valid after this call.
    RemoveNode(deviceNode);
    view.DeleteItem(deviceItem);

    // Headers are looked up after the removal: erasing a node moves those behind it.
    if (const DeviceTreeNode* productNode = FindTree(DeviceTreeNode::LEVEL_PRODUCT, family, product, 0)) {
        const DeviceTreeItem productItem = productNode->item;
        if (!view.HasChildren(productItem)) {
            RemoveNode(productNode);
            view.DeleteItem(productItem);
        }
    } else {
        Debug_Printf("%s: unexpected failure to find product group header in device tree", "CleanupDeviceTree");
    }
    if (const DeviceTreeNode* familyNode = FindTree(DeviceTreeNode::LEVEL_FAMILY, family, 0, 0)) {
        const DeviceTreeItem familyItem = familyNode->item;
        if (!view.HasChildren(familyItem)) {
            RemoveNode(familyNode);
            view.DeleteItem(familyItem);
        }
    } else {
        Debug_Printf("%s: unexpected failure to find family group header in device tree", "CleanupDeviceTree");
    }
}

// Tree nodes keep their relative order, but their positions can shift, so node pointers and
// indexes taken earlier are void.
void DeviceTreeModel::ClearRows()
{
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [](const DeviceTreeNode& n) { return n.kind == DeviceTreeNode::KIND_ROW; }),
                 nodes_.end());
}

// A family header gives one row per product with a device count, a product header one row per
// device. A device-level header gives no columns or rows, yet the previous rows are still cleared.
DetailList DeviceTreeModel::PopulateDetailList(const DeviceTreeNode& header, const std::vector<DeviceSnapshot>& devices)
{
    // The header may be one of our own nodes: copy it before the node list changes.
    const DeviceTreeNode clicked = header;
    ClearRows();
    DetailList list;

    if (clicked.level == DeviceTreeNode::LEVEL_FAMILY) {
        list.columns = {{"Device Group", 200}, {"Count", 100}};
        // Indexes are kept rather than pointers because push_back may move the nodes. Entry i
        // always belongs to list.rows[i], which the count pass below relies on.
        std::vector<size_t> rowNode;  // node index of each row
        for (const DeviceSnapshot& d : devices) {
            if (d.family != clicked.family)
                continue;
            bool counted = false;
            for (size_t i = 0; i < rowNode.size(); ++i) {
                DeviceTreeNode& n = nodes_[rowNode[i]];
                if (n.product == d.product) {
                    // Devices with products 7, 9, 7 give two rows: product 7 with count 2 and
                    // product 9 with count 1.
                    ++n.count;
                    counted = true;
                    break;
                }
            }
            if (counted)
                continue;
            DeviceTreeNode n;
            n.kind = DeviceTreeNode::KIND_ROW;
            n.level = DeviceTreeNode::LEVEL_PRODUCT;
            n.family = d.family;
            n.product = d.product;
            n.count = 1;
            // Taken before the row is appended, so the size is the index the row is about to get.
            n.row = static_cast<int32_t>(list.rows.size());
            nodes_.push_back(n);
            rowNode.push_back(nodes_.size() - 1);
            // The count cell stays blank until all devices are tallied. A group row has no short
            // id, whereas a device row carries its own.
            list.rows.push_back({{d.modelDescription, std::string()}, std::nullopt});
        }
        for (size_t i = 0; i < rowNode.size(); ++i) {
            std::string count;
            StringFormat(count, "%u", static_cast<unsigned>(nodes_[rowNode[i]].count));
            list.rows[i].cells[1] = count;
        }
    } else if (clicked.level == DeviceTreeNode::LEVEL_PRODUCT) {
        list.columns = {{"Name", 200}, {"Firmware", 80}, {"Located", 100}};
        for (const DeviceSnapshot& d : devices) {
            if (d.family != clicked.family || d.product != clicked.product)
                continue;
            DeviceTreeNode n;
            n.kind = DeviceTreeNode::KIND_ROW;
            n.level = DeviceTreeNode::LEVEL_DEVICE;
            n.family = d.family;
            n.product = d.product;
            n.device = d.shortId;
            n.count = 1;
            n.row = static_cast<int32_t>(list.rows.size());
            nodes_.push_back(n);
            std::string firmware;
            StringFormat(firmware, "%u.%u.%u", unsigned{d.firmware[0]}, unsigned{d.firmware[1]},
                         unsigned{d.firmware[2]});
            list.rows.push_back({{DetailDeviceName(d.family, d.deviceName, d.shortId), firmware,
                                  LocatedText(d.transport)},
                                 d.shortId});
        }
    }
    return list;
}
