// The rows of the subnet and range editors and how a list is rebuilt from them, without
// widgets. A row holds two network-order addresses: a subnet's address and mask, a
// range's first and last address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvalink/iplists.h"

struct AddressPairRow {
    uint32_t first = 0;
    uint32_t second = 0;
    friend bool operator==(const AddressPairRow&, const AddressPairRow&) = default;
};

// The rows an editor opens with: subnets as network address and mask, ranges as first
// and last address, in list order.
std::vector<AddressPairRow> SubnetRowsOf(const CIPSubnetList& list);
std::vector<AddressPairRow> RangeRowsOf(const CIPRangeList& list);

// Save: the list's entries rebuilt from the rows in order, its other lines (comments,
// lines it could not read) kept beside the entries they stood with. Subnets take {address
// AND mask, mask, prefix counted from the mask}, except that a row still showing an entry
// keeps that entry's prefix; ranges {first, last}.
void RebuildSubnetList(CIPSubnetList& list, const std::vector<AddressPairRow>& rows);
void RebuildRangeList(CIPRangeList& list, const std::vector<AddressPairRow>& rows);

// The addresses the entry dialog opens with when a subnet row is edited: those of the
// editor's entry that matches the row (its network is the row's address under the row's
// mask), else the row's own.
AddressPairRow SubnetEditStart(const CIPSubnetList& list, const AddressPairRow& row);
// The same for a range row (the matching entry has the same two addresses).
AddressPairRow RangeEditStart(const CIPRangeList& list, const AddressPairRow& row);
// What an edited subnet row shows: the new address masked with the new mask, the mask.
AddressPairRow EditedSubnetRow(uint32_t address, uint32_t mask);

// "%u.%u.%u.%u", first octet first.
std::string RowAddressText(uint32_t address);

// The message shown when a list file could not be saved (CV_IPLIST_UNREADABLE: refused, as
// the file could not be read when the list was opened).
std::string ListSaveFailureText(const std::string& fileName, int code);
// The message shown when a list file that is there could not be read to its end on opening.
std::string ListUnreadableText(const std::string& fileName);
