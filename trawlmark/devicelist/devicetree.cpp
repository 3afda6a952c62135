/*
 * Turns device snapshots into a three-level tree of families, products and devices, and into the
 * detail list for a clicked header. Tree nodes and detail rows share one vector, nodes_, while a
 * hash index maps each tree key to its position there. Update adds and restyles items through the
 * view, Cleanup takes devices out along with the headers they leave empty, and PopulateDetailList
 * replaces the rows of the previous list. Removed nodes stay behind as blanks until a sweep
 * compacts the vector, so node pointers and indices last only until the next append or removal. A
 * separate sorted text list finds insert positions among siblings.
 */
#include "trawlmark/devicelist/devicetree.h"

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
    // Also the answer for transport 0, which a device has from Discover's reset until it is
    // reached again.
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
        // Only the low 16 bits of the id are shown: 0x00012345 appears as 9029.
        StringFormat(text, "%s (Device ID: %u)", deviceName.c_str(), static_cast<unsigned>(shortId & 0xFFFFu));
        return text;
    }
    default:
        return deviceName;
    }
}

// A strict order that ignores case: the first differing letter decides, then the shorter text
// comes first. Equal texts give false both ways, which the binary search in InsertPosition needs.
bool TreeTextLess(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Sibling names share long prefixes: equal bytes need no case folding.
        if (a[i] == b[i])
            continue;
        // The cast matters: std::tolower is undefined for negative values, which a plain char
        // above 127 can have.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Reached only when the texts are equal or differ in case alone. Raw bytes then decide, so
    // "Clock" comes before "clock" instead of the two counting as equal.
    return a < b;
}

bool FamilyShowsReportButton(uint32_t family)
{
    return family == 2051 || family == 2067 || family == 2070;
}

// Gives the position before the first text that sorts after the new one, so an equal text goes
// behind those already there.
size_t SortedChildTexts::InsertPosition(const std::string& text) const
{
    // descents_ counts neighbouring pairs in the wrong order. A binary search is valid only when
    // there are none; a rename in place can create one, as when "A" in {"A", "C"} becomes "D", and
    // the slower scan takes over until the count is back to 0.
    if (descents_ == 0) {
        const auto sortsBefore = [](const std::string& t, const std::unique_ptr<std::string>& kept) {
            return TreeTextLess(t, *kept);
        };
        return static_cast<size_t>(std::upper_bound(texts_.begin(), texts_.end(), text, sortsBefore) - texts_.begin());
    }
    size_t at = 0;
    while (at < texts_.size() && !TreeTextLess(text, *texts_[at]))
        ++at;
    return at;
}

bool SortedChildTexts::Descends(size_t i) const
{
    return i + 1 < texts_.size() && TreeTextLess(*texts_[i + 1], *texts_[i]);
}

// Adds or takes off the descents of the two pairs that text `at` belongs to, with its predecessor
// and its successor. Callers pass -1 before a change and 1 after it, so the count is kept without
// a walk over all texts.
void SortedChildTexts::CountAround(size_t at, int sign)
{
    for (size_t i : {at - 1, at}) {
        // The bounds test has to come before Descends: with i at the largest size_t, i + 1 wraps
        // to 0, passes the check in Descends, and texts_[i] would be read out of range.
        if (i >= texts_.size() || !Descends(i))  // at - 1 wraps for at == 0
            continue;
        descents_ = sign > 0 ? descents_ + 1 : descents_ - 1;
    }
}

void SortedChildTexts::Insert(size_t at, const std::string& text)
{
    at = std::min(at, texts_.size());
    // The pair the new text goes between stops being a pair.
    if (at > 0 && Descends(at - 1))
        --descents_;
    texts_.insert(texts_.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<std::string>(text));
    CountAround(at, 1);
}

// The text keeps its position even if it no longer sorts there; only the descent count records the
// disorder.
void SortedChildTexts::Rename(size_t at, const std::string& text)
{
    if (at >= texts_.size())
        return;
    CountAround(at, -1);
    *texts_[at] = text;
    CountAround(at, 1);
}

void SortedChildTexts::Clear()
{
    texts_.clear();
    descents_ = 0;
}

void SortedChildTexts::Erase(size_t at)
{
    if (at >= texts_.size())
        return;
    // Must run while the text is still in place. In {"B", "C", "A"}, erasing "C" takes off the
    // pair C-A, and the new pair B-A is then counted, so descents_ stays 1.
    CountAround(at, -1);
    texts_.erase(texts_.begin() + static_cast<std::ptrdiff_t>(at));
    // Its neighbours become a pair.
    if (at > 0 && Descends(at - 1))
        ++descents_;
}

size_t DeviceTreeModel::TreeKeyHash::operator()(const TreeKey& k) const
{
    uint64_t h = (static_cast<uint64_t>(k.family) << 32 | k.product) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(k.device) << 8 | k.level) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

DeviceTreeModel::TreeKey DeviceTreeModel::KeyOf(uint8_t level, uint32_t family, uint32_t product, uint32_t shortId)
{
    // Only the fields the level has take part, as in a search from the front.
    TreeKey k;
    k.level = level;
    k.family = family;
    // Relies on LEVEL_DEVICE being greater than LEVEL_PRODUCT, so that device keys keep their
    // product. Zeroing the unused fields lets a family be found whatever product or id the caller
    // passes.
    k.product = level >= DeviceTreeNode::LEVEL_PRODUCT ? product : 0;
    k.device = level == DeviceTreeNode::LEVEL_DEVICE ? shortId : 0;
    return k;
}

// The pointer leads into nodes_ and goes stale with the next append or sweep; the index stores
// positions, which survive the vector's growth.
DeviceTreeNode* DeviceTreeModel::FindTree(uint8_t level, uint32_t family, uint32_t product, uint32_t shortId)
{
    const auto it = treeIndex_.find(KeyOf(level, family, product, shortId));
    return it == treeIndex_.end() ? nullptr : &nodes_[it->second];
}

void DeviceTreeModel::AppendTreeNode(const DeviceTreeNode& node)
{
    nodes_.push_back(node);
    // try_emplace keeps the first node of a key, as Reindex does by walking from the front.
    treeIndex_.try_emplace(KeyOf(node.level, node.family, node.product, node.device), nodes_.size() - 1);
}

void DeviceTreeModel::Reindex()
{
    treeIndex_.clear();
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const DeviceTreeNode& n = nodes_[i];
        if (n.kind == DeviceTreeNode::KIND_TREE)
            treeIndex_.try_emplace(KeyOf(n.level, n.family, n.product, n.device), i);
    }
}

const DeviceTreeNode* DeviceTreeModel::FindTreeNode(uint8_t level, uint32_t family, uint32_t product,
                                                    uint32_t shortId) const
{
    return const_cast<DeviceTreeModel*>(this)->FindTree(level, family, product, shortId);
}

const DeviceTreeNode* DeviceTreeModel::FindByItem(DeviceTreeItem item) const
{
    if (!item)
        return nullptr;
    for (const DeviceTreeNode& node : nodes_)
        if (node.kind == DeviceTreeNode::KIND_TREE && node.item == item)
            return &node;
    return nullptr;
}

// Matches the id alone, without family or product, and may return a detail row as well as a tree
// node, whichever stands first.
const DeviceTreeNode* DeviceTreeModel::FindByShortId(uint32_t shortId) const
{
    for (const DeviceTreeNode& node : nodes_)
        if (node.kind != 0 && node.device == shortId && node.level == DeviceTreeNode::LEVEL_DEVICE)
            return &node;
    return nullptr;
}

std::vector<DeviceTreeNode> DeviceTreeModel::Nodes() const
{
    std::vector<DeviceTreeNode> live;
    live.reserve(nodes_.size() - removed_);
    for (const DeviceTreeNode& node : nodes_)
        if (node.kind != 0)
            live.push_back(node);
    return live;
}

// Expects a tree node still in the index. The node is only marked with kind 0, but the call may
// end in a sweep, so callers must read what they need from it beforehand.
void DeviceTreeModel::RemoveNode(DeviceTreeNode* node)
{
    // Erasing it would move every node behind it and index them all anew: a Discover that
    // drops thousands of devices took seconds per thousand that way.
    treeIndex_.erase(KeyOf(node->level, node->family, node->product, node->device));
    node->kind = 0;
    ++removed_;
    // Sweeping waits for at least 64 blanks that make up half the vector: with 100 nodes it comes
    // at the 64th removal, with 1000 at the 500th. This spreads the cost of reindexing over many
    // removals.
    if (removed_ >= 64 && removed_ * 2 >= nodes_.size())
        Sweep(false);
}

void DeviceTreeModel::Sweep(bool alsoRows)
{
    const auto gone = std::remove_if(nodes_.begin(), nodes_.end(), [alsoRows](const DeviceTreeNode& n) {
        return n.kind == 0 || (alsoRows && n.kind == DeviceTreeNode::KIND_ROW);
    });
    if (gone == nodes_.end())
        return;
    nodes_.erase(gone, nodes_.end());
    // Right for both kinds of sweep, since blanks are dropped either way. Nodes() subtracts this
    // count from the size, so it must match the number of blanks exactly.
    removed_ = 0;
    Reindex();
}

// Brings the tree up to date with the given snapshots only; a device absent from them is left as
// it is, so a batch of changed devices is enough. An autoExpandLevel of 1 opens families, 2 opens
// products too.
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
            // Parent 0 is the root, which is why FindByItem treats item 0 as no item.
            familyItem = view.InsertSorted(0, d.familyGroupName);
            DeviceTreeNode n;
            n.kind = DeviceTreeNode::KIND_TREE;
            n.level = DeviceTreeNode::LEVEL_FAMILY;
            n.family = d.family;
            n.item = familyItem;
            AppendTreeNode(n);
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
            AppendTreeNode(n);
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
            AppendTreeNode(n);
            // Counts device items only, not new headers.
            ++result.itemsAdded;
            if (autoExpandLevel > 1)
                view.Expand(productItem);
            if (FamilyShowsReportButton(d.family))
                result.showReportButton = true;
        }

        view.SetItemItalic(deviceItem, !d.ready);
        view.SetItemColor(deviceItem, DeviceItemColor(d.ipAddress, d.interfaceKind));
    }
    return result;
}

void DeviceTreeModel::Cleanup(uint32_t family, uint32_t product, uint32_t shortId, DeviceTreeView& view)
{
    Cleanup(std::vector<DeviceTreeKey>{{family, product, shortId}}, view);
}

// A device listed twice is handled once, because its node is already out of the index the second
// time.
void DeviceTreeModel::Cleanup(const std::vector<DeviceTreeKey>& devices, DeviceTreeView& view)
{
    // The devices' items first, then each header they leave empty, products before
    // families: the same end as one device after the other, each header looked at once.
    std::vector<DeviceTreeItem> items;
    std::vector<DeviceTreeKey> products;
    std::vector<uint32_t> families;
    std::unordered_map<TreeKey, bool, TreeKeyHash> seen;
    for (const DeviceTreeKey& d : devices) {
        DeviceTreeNode* deviceNode = FindTree(DeviceTreeNode::LEVEL_DEVICE, d.family, d.product, d.shortId);
        if (!deviceNode)
            continue;
        items.push_back(deviceNode->item);
        RemoveNode(deviceNode);
        if (!FindTree(DeviceTreeNode::LEVEL_PRODUCT, d.family, d.product, 0))
            Debug_Printf("%s: unexpected failure to find product group header in device tree", "CleanupDeviceTree");
        else if (seen.try_emplace(KeyOf(DeviceTreeNode::LEVEL_PRODUCT, d.family, d.product, 0), true).second)
            products.push_back(d);
        if (!FindTree(DeviceTreeNode::LEVEL_FAMILY, d.family, 0, 0))
            Debug_Printf("%s: unexpected failure to find family group header in device tree", "CleanupDeviceTree");
        else if (seen.try_emplace(KeyOf(DeviceTreeNode::LEVEL_FAMILY, d.family, 0, 0), true).second)
            families.push_back(d.family);
    }
    if (items.empty())
        return;
    // The view must lose the devices before HasChildren is asked below, or no header would look
    // empty. The same holds for products before families.
    view.DeleteItems(items);

    items.clear();
    for (const DeviceTreeKey& p : products) {
        // Looked up afresh because an earlier RemoveNode may have swept the vector. If two of a
        // product's three devices went, the header still has a child and stays.
        DeviceTreeNode* productNode = FindTree(DeviceTreeNode::LEVEL_PRODUCT, p.family, p.product, 0);
        if (productNode && !view.HasChildren(productNode->item)) {
            items.push_back(productNode->item);
            RemoveNode(productNode);
        }
    }
    view.DeleteItems(items);

    items.clear();
    for (uint32_t family : families) {
        DeviceTreeNode* familyNode = FindTree(DeviceTreeNode::LEVEL_FAMILY, family, 0, 0);
        if (familyNode && !view.HasChildren(familyNode->item)) {
            items.push_back(familyNode->item);
            RemoveNode(familyNode);
        }
    }
    view.DeleteItems(items);
}

void DeviceTreeModel::ClearRows()
{
    Sweep(true);
}

// Every snapshot of the clicked group is listed, announced or not. A device-level header gives a
// list without columns or rows, though the old rows are already gone.
DetailList DeviceTreeModel::PopulateDetailList(const DeviceTreeNode& header, const std::vector<DeviceSnapshot>& devices)
{
    // The header may be one of our own nodes: copy it before the node list changes.
    const DeviceTreeNode clicked = header;
    ClearRows();
    DetailList list;

    if (clicked.level == DeviceTreeNode::LEVEL_FAMILY) {
        list.columns = {{"Device Group", 200}, {"Count", 100}};
        // Runs parallel to list.rows. The indices stay valid because nodes_ is only appended to
        // from here on.
        std::vector<size_t> rowNode;  // node index of each row
        for (const DeviceSnapshot& d : devices) {
            if (d.family != clicked.family)
                continue;
            bool counted = false;
            for (size_t i = 0; i < rowNode.size(); ++i) {
                DeviceTreeNode& n = nodes_[rowNode[i]];
                if (n.product == d.product) {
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
            n.row = static_cast<int32_t>(list.rows.size());
            nodes_.push_back(n);
            rowNode.push_back(nodes_.size() - 1);
            list.rows.push_back({{d.modelDescription, std::string()}, std::nullopt});
        }
        // Counts are written once all snapshots are seen: products 7, 9, 7 give two rows, with
        // counts 2 and 1.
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
