#include "trawlmark/timedate/tzdlg.h"

#include <algorithm>
#include <iterator>

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>

#include "trawlmark/timedate/dsttimefields.h"
#include "uikit/acted.h"
#include "uikit/form.h"

using namespace timedate;

namespace {

constexpr char kNote[] =
    "Select a time zone description from the list box or configure a custom bias with the edit controls.  The "
    "edit controls represent the current configuration of the device.  Note: daylight saving time is not "
    "configured here.";

constexpr DstTimeFields::Field kFields[] = {DstTimeFields::Hours, DstTimeFields::Minutes, DstTimeFields::Seconds};

}  // namespace

CTzDlg::CTzDlg(QWidget* parent, const DstRule& rule, uint8_t dhcpFlag)
    : uikit::Dialog(parent), m_rule(rule), m_dhcpFlag(dhcpFlag)
{
    setWindowTitle(QStringLiteral("Time Zone Configuration"));
    uikit::Form form(this);
    QLabel* note = form.Label(QString::fromLatin1(kNote));
    note->setWordWrap(true);
    m_list = form.Add(new QListWidget(this), IDC_ZONES);
    m_time = new DstTimeFields(form, {IDC_HOURS, IDC_MINUTES, IDC_SECONDS, IDC_SPIN, IDC_BACKGROUND});
    m_negative = form.Check(IDC_NEGATIVE, QStringLiteral("Bias is negative?"));
    m_dhcp = form.Check(IDC_DHCP, QStringLiteral(" Also use time zone information from the DHCP server"));
    form.OkCancel();
    // Only a row the user selects sets the offset. The list makes its first row current,
    // without selecting it, as soon as it takes the focus (and the dialog gives it the
    // focus when it opens): the current row alone is nobody's choice.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CTzDlg::OnZoneChosen);
}

CTzDlg::~CTzDlg() = default;

void CTzDlg::OnInitDialog()
{
    // Every zone the computer knows, refreshed at each opening, farthest west first.
    m_zones = SystemZoneTable(QDateTime::currentDateTimeUtc());
    {
        QSignalBlocker block(m_list);
        for (size_t i = 0; i < m_zones.size(); ++i) {
            auto* item = new QListWidgetItem(QString::fromStdString(m_zones[i].display), m_list);
            item->setData(Qt::UserRole, static_cast<int>(i));
        }
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
    }
    const int32_t offset = ZoneOffset(m_rule);
    const uint32_t magnitude =
        offset < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(offset)) : static_cast<uint32_t>(offset);
    m_time->SetTime(magnitude / 3600, magnitude / 60 % 60, magnitude % 60);
    m_negative->setChecked(offset < 0);
    m_zoneChosen = false;
    if (m_dhcpFlag == kNoDhcpChoice) {
        m_dhcp->hide();
        m_dhcp->setEnabled(false);
    } else {
        m_dhcp->show();
        m_dhcp->setEnabled(true);
        m_dhcp->setChecked(m_dhcpFlag == 1);
    }
}

void CTzDlg::OnZoneChosen()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const QListWidgetItem* item = selected.front();
    const size_t index = static_cast<size_t>(item->data(Qt::UserRole).toInt());
    if (index >= m_zones.size())
        return;
    // The list is filled with its signals blocked: a selection is the person's.
    m_zoneChosen = true;
    uikit::MarkActed(m_list);
    const ZoneFields fields = ZoneFieldsOf(m_zones[index].biasMinutes);
    m_time->SetTime(fields.hours, fields.minutes, fields.seconds);
    m_negative->setChecked(fields.negative);
}

int32_t CTzDlg::ShownOffset() const
{
    return OffsetFromFields(m_time->Value(DstTimeFields::Hours), m_time->Value(DstTimeFields::Minutes),
                            m_time->Value(DstTimeFields::Seconds), m_negative->isChecked());
}

std::optional<uikit::WrittenBytes> CTzDlg::BytesWritten() const
{
    if (!m_placement)
        return std::nullopt;
    uikit::WrittenBytes map;
    // A zone chosen, the sign or any of the fields (or their spin) sets the offset.
    uikit::SameBytes(map, {IDC_ZONES, IDC_NEGATIVE, IDC_HOURS, IDC_MINUTES, IDC_SECONDS, IDC_SPIN},
                     m_placement->Of(kZoneOffsetAt, sizeof(int32_t)));
    if (m_dhcpFlag != kNoDhcpChoice && m_dhcpAt)
        map.push_back({IDC_DHCP, {*m_dhcpAt}});
    return map;
}

uikit::ValueFormat CTzDlg::ValueText(const uikit::RecordBytes& field) const
{
    if (!m_placement)
        return {};
    // Only an offset kept one for one, as the rule keeps it (least significant byte first).
    const std::vector<uikit::RecordBytes> at = m_placement->Of(kZoneOffsetAt, sizeof(int32_t));
    if (at.size() != 1 || at[0].record != field.record || at[0].at != field.at || at[0].size != sizeof(int32_t) ||
        field.size != sizeof(int32_t))
        return {};
    return [](std::span<const uint8_t> bytes) {
        if (bytes.size() != sizeof(int32_t))
            return std::string();
        return timedate::ZoneOffsetText(static_cast<int32_t>(corva::le32(bytes, 0)));
    };
}

bool CTzDlg::OnOK()
{
    // An offset the fields cannot show (more hours than they hold) stays as the device
    // keeps it unless the person chose a zone or acted on the fields or the sign, even to
    // what they showed.
    const bool offsetActed = m_zoneChosen || uikit::Acted(m_negative) || uikit::Acted(m_time->Spin()) ||
                             std::any_of(std::begin(kFields), std::end(kFields),
                                         [this](DstTimeFields::Field f) { return uikit::Acted(m_time->Edit(f)); });
    if (offsetActed)
        SetZoneOffset(m_rule, ShownOffset());
    if (m_dhcpFlag != kNoDhcpChoice && uikit::Acted(m_dhcp))
        m_dhcpFlag = m_dhcp->isChecked() ? 1 : 0;
    return true;
}
