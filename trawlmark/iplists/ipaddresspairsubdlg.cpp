#include "trawlmark/iplists/ipaddresspairsubdlg.h"

#include "trawlmark/shell/controls/ipaddressedit.h"
#include "uikit/form.h"

#include <QLabel>

IPAddressPairSubDlg::IPAddressPairSubDlg(QWidget* parent, const QString& caption, const QString& firstLabel,
                                         const QString& secondLabel, uint32_t first, uint32_t second)
    : uikit::Dialog(parent), m_first(first), m_second(second), m_firstLabel(firstLabel), m_secondLabel(secondLabel)
{
    setWindowTitle(caption);
    uikit::Form form(this);
    form.Label(firstLabel);
    m_firstEdit = form.Add(new IPv4AddressEdit(this), IDC_FIRST_ADDRESS);
    form.Label(secondLabel);
    m_secondEdit = form.Add(new IPv4AddressEdit(this), IDC_SECOND_ADDRESS);
    form.OkCancel();
}

void IPAddressPairSubDlg::OnInitDialog()
{
    // Empty only for a new entry: a row with one address 0.0.0.0 (a range from 0.0.0.0)
    // shows both, so that OK untouched gives the row back as it was.
    if (m_first != 0 || m_second != 0) {
        m_firstEdit->SetAddress(m_first);
        m_secondEdit->SetAddress(m_second);
    } else {
        m_firstEdit->ClearAddress();
        m_secondEdit->ClearAddress();
    }
}

bool IPAddressPairSubDlg::OnOK()
{
    if (m_firstEdit->RefuseOutOfRange(this, m_firstLabel, windowTitle()) ||
        m_secondEdit->RefuseOutOfRange(this, m_secondLabel, windowTitle()))
        return false;
    m_first = m_firstEdit->Address();
    m_second = m_secondEdit->Address();
    return true;
}
