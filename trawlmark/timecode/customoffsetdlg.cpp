/*
 * Runs a small hub dialog whose two buttons each open a child dialog on one half of the rule held
 * in m_record. A child's OK merges its half back into m_record, so edits from both windows build
 * up there, and a child closed any other way changes nothing. EditCustomOffset wraps the hub for
 * callers that hold raw bytes: it loads them into a rule, runs the dialog and writes the rule back
 * after OK.
 */
#include "trawlmark/timecode/customoffsetdlg.h"

#include <algorithm>

#include <QPushButton>

#include "trawlmark/timedate/dstdlg.h"
#include "trawlmark/timedate/tzdlg.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

CTzk1000CustomOffsetDlg::CTzk1000CustomOffsetDlg(QWidget* parent, const CNetAppliance& device,
                                                 const clockconfig::CustomOffsetRule& record)
    : uikit::Dialog(parent), m_device(device), m_record(record)
{
    setWindowTitle(QStringLiteral("Custom Time Code Offset Settings"));
    uikit::Form form(this);
    QPushButton* dst = form.Button(IDC_DAYLIGHT_SAVING, QStringLiteral("Daylight Saving Time"));
    QPushButton* zone = form.Button(IDC_TIME_ZONE, QStringLiteral("Time Zone/Time Offset"));
    form.OkCancel();
    connect(dst, &QPushButton::clicked, this, [this] { OnDaylightSaving(); });
    connect(zone, &QPushButton::clicked, this, [this] { OnTimeZone(); });
}

void CTzk1000CustomOffsetDlg::OnDaylightSaving()
{
    CDstDlg dialog(this, m_device, timedate::DstHalfOf(m_record));
    if (m_placement)
        dialog.PlaceBytes(*m_placement);
    if (uikit::RunModal(dialog) == uikit::IDOK)
        timedate::StoreDstHalf(dialog.Rule(), m_record);
}

void CTzk1000CustomOffsetDlg::OnTimeZone()
{
    CTzDlg dialog(this, timedate::ZoneHalfOf(m_record), CTzDlg::kNoDhcpChoice);
    if (m_placement)
        dialog.PlaceBytes(*m_placement);
    if (uikit::RunModal(dialog) == uikit::IDOK)
        timedate::StoreZoneHalf(dialog.Rule(), m_record);
}

std::optional<uikit::WrittenBytes> CTzk1000CustomOffsetDlg::BytesWritten() const
{
    // Without a placement the result is nullopt rather than an empty WrittenBytes, which keeps
    // "place unknown" apart from "the hub itself writes nothing".
    if (!m_placement)
        return std::nullopt;
    return uikit::WrittenBytes{};
}

namespace clockconfig {

bool EditCustomOffset(QWidget* parent, const CNetAppliance& device, uint8_t* record,
                      std::optional<uikit::Placement> placed)
{
    CustomOffsetRule rule{};
    // The length comes from the rule's own size, so `record` must point to at least that many
    // readable and writable bytes.
    std::copy(record, record + rule.size(), rule.begin());
    CTzk1000CustomOffsetDlg dialog(parent, device, rule);
    if (placed)
        dialog.PlaceBytes(std::move(*placed));
    // A cancelled hub leaves `record` untouched even when a child was closed with OK, because that
    // change reached only the dialog's m_record.
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return false;
    std::copy(dialog.Record().begin(), dialog.Record().end(), record);
    return true;
}

}  // namespace clockconfig
