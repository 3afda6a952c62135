/*
 * Turns both texts into UTF-8 and lets the first differing byte decide their order, or the length
 * when there is none.
 */
#include "trawlmark/shell/controls/listsort.h"

#include <QByteArray>

namespace shellctl {

int CompareTextBytes(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Plain char may be signed, which would put bytes from 0x80 up before ASCII; unsigned,
        // 0xC3 sorts after 0x7A.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareItemTexts(const QString& a, const QString& b)
{
    const QByteArray ba = a.toUtf8();
    const QByteArray bb = b.toUtf8();
    return CompareTextBytes(std::string_view(ba.constData(), static_cast<std::size_t>(ba.size())),
                            std::string_view(bb.constData(), static_cast<std::size_t>(bb.size())));
}

}  // namespace shellctl
