#include "trawlmark/displays/uphmodedlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>

#include "corvalink/builders.h"
#include "corvalink/bytefields.h"
#include "trawlmark/shell/shellhelpers.h"
#include "uikit/acted.h"
#include "uikit/form.h"

namespace displays {

bool IsDottedIpv4(const std::string& text)
{
    int groups = 0;
    size_t i = 0;
    while (true) {
        unsigned value = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (value > 255)
                return false;
        }
        if (digits == 0)
            return false;
        ++groups;
        if (i == text.size())
            return groups == 4;
        if (text[i] != '.' || groups == 4)
            return false;
        ++i;
    }
}

}  // namespace displays

using namespace displays;

CUPH_Mode::CUPH_Mode(QWidget* parent, const CTzk1000NetAppliance& working, const UphMasterRecord& record)
    : uikit::Dialog(parent), m_working(working), m_record(record), m_stored(record)
{
    setWindowTitle(QStringLiteral("UPH Mode"));
    uikit::Form form(this);
    QRadioButton* ojn = form.Radio(IDC_OJN, QStringLiteral(" OJN"));
    form.Label(QStringLiteral("Device functions as a standard OJN."));
    QRadioButton* master = form.Radio(IDC_UPH_MASTER, QStringLiteral(" UPH Master"));
    form.Label(QStringLiteral("Device supplies and monitors an UPH relay circuit."));
    QCheckBox* loop = form.Check(IDC_RELAY_LOOP, QStringLiteral(" Use relay circuit loop"));
    m_hostName = form.Field(QStringLiteral("Master hostname:")).Edit(IDC_HOST_NAME, static_cast<int>(kUphHostNameMax));
    form.OkCancel();
    connect(ojn, &QRadioButton::clicked, this, [this] { m_hostName->setEnabled(false); });
    connect(master, &QRadioButton::clicked, this, [this] { m_hostName->setEnabled(true); });
    connect(loop, &QCheckBox::clicked, this, [this](bool on) { m_record[kUphRelayLoopAt] = on ? 1 : 0; });
}

std::string CUPH_Mode::StoredHostName() const
{
    return corva::text(m_record, kUphHostNameAt, kUphHostNameMax + 1);
}

void CUPH_Mode::OnInitDialog()
{
    if (StoredHostName().empty())
        corva::setText(m_record, kUphHostNameAt, kUphHostNameMax + 1, CV_AddressToText(m_working.IpAddress));
    const bool master = m_record[kUphModeAt] == 1;
    Control<QRadioButton>(IDC_UPH_MASTER)->setChecked(master);
    Control<QRadioButton>(IDC_OJN)->setChecked(!master);
    Control<QCheckBox>(IDC_RELAY_LOOP)->setChecked(m_record[kUphRelayLoopAt] != 0);
    m_hostName->setText(QString::fromLatin1(StoredHostName().c_str()));
    UpdateColour();
}

void CUPH_Mode::UpdateColour()
{
    // Slaves cannot rely on an address the DHCP server may change.
    m_red = m_working.DhcpEnabled != 0 && IsDottedIpv4(StoredHostName());
    QPalette palette = m_hostName->palette();
    palette.setColor(QPalette::Text, m_red ? QColor(255, 0, 0) : QWidget::palette().color(QPalette::Text));
    m_hostName->setPalette(palette);
}

std::optional<uikit::WrittenBytes> CUPH_Mode::BytesWritten() const
{
    const char* const record = "QV_OJN-UPH_MASTER";
    const uikit::RecordBytes name{record, kUphHostNameAt, kUphHostNameMax + 1};
    uikit::WrittenBytes map{{IDC_RELAY_LOOP, {{record, kUphRelayLoopAt, 1}}}, {IDC_HOST_NAME, {name}}};
    uikit::SameBytes(map, {IDC_OJN, IDC_UPH_MASTER}, {{record, kUphModeAt, 1}, name});
    return map;
}

bool CUPH_Mode::OnOK()
{
    // The device keeps the host name as Latin-1 bytes: another character would become '?'.
    if (Acted(IDC_HOST_NAME) &&
        RefuseOutsideLatin1(this, m_hostName, QStringLiteral("The master hostname"), QStringLiteral("Invalid Entry")))
        return false;
    // What nobody touched stays as the device keeps it: a mode byte other than 0 and 1, a
    // loop flag other than 1, the bytes after the host name's end, and a name left empty
    // (the address shown in its place is only a suggestion). The shown name is taken when
    // the person acts on it, or makes a generator that holds no name a master under the
    // address shown: slaves must find their master by a name.
    const bool master = Control<QRadioButton>(IDC_UPH_MASTER)->isChecked();
    const bool modeActed = Acted(IDC_UPH_MASTER) || Acted(IDC_OJN);
    if (modeActed)
        m_record[kUphModeAt] = master ? 1 : 0;
    m_record[kUphRelayLoopAt] = uikit::KeptUnlessActed<uint8_t>(
        m_stored[kUphRelayLoopAt], Control<QCheckBox>(IDC_RELAY_LOOP)->isChecked() ? 1 : 0, Acted(IDC_RELAY_LOOP));
    const bool noStoredName = corva::text(m_stored, kUphHostNameAt, kUphHostNameMax + 1).empty();
    if (Acted(IDC_HOST_NAME) || (modeActed && master && noStoredName)) {
        const std::string name = m_hostName->text().left(static_cast<int>(kUphHostNameMax)).toLatin1().toStdString();
        corva::setText(m_record, kUphHostNameAt, kUphHostNameMax + 1, name);
    } else {
        std::copy(m_stored.begin() + kUphHostNameAt, m_stored.begin() + kUphHostNameAt + kUphHostNameMax + 1,
                  m_record.begin() + kUphHostNameAt);
    }
    UpdateColour();
    return true;
}
