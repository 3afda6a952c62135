// The order of the sortable report lists: the texts of the clicked column compared byte by
// byte, case-sensitively, with no idea of numbers ("10" sorts before "9", "Zulu" before
// "alpha", "10.0.0.10" before "10.0.0.9").
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

namespace shellctl {

// -1 when a sorts before b, 1 when after, 0 when the two are equal. Bytes compare as
// unsigned values; a text that is a prefix of the other sorts first.
int CompareTextBytes(std::string_view a, std::string_view b);

// The same over the multibyte form of two list texts. The lists show device texts that
// arrived as Latin-1 bytes; their UTF-8 form orders exactly as those bytes do (code point
// order), so the order is the devices' own whatever the locale.
int CompareItemTexts(const QString& a, const QString& b);

// The row order a sort produces: a stable sort of the rows 0..count-1 by compare(rowA, rowB)
// (a -1/0/1 comparison), reversed in sense when descending. Rows that compare equal keep
// their order. result[i] is the row that goes to position i.
template <class Compare>
std::vector<int> SortedRowOrder(int count, bool ascending, Compare compare);

}  // namespace shellctl

#include <algorithm>

template <class Compare>
std::vector<int> shellctl::SortedRowOrder(int count, bool ascending, Compare compare)
{
    std::vector<int> order;
    order.reserve(count > 0 ? static_cast<std::size_t>(count) : 0u);
    for (int row = 0; row < count; ++row) order.push_back(row);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int result = compare(a, b);
        return ascending ? result < 0 : result > 0;
    });
    return order;
}
