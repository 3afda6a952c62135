// The module pages of the status window fed by the status record: network, NTP, NENA,
// NMEA, GPS, time-code reader, time-code generator, pulse output and oscillator. Their
// texts come from pagetexts.h; a page only puts them into its read-only controls.
#pragma once

#include <QString>
#include <initializer_list>
#include <vector>

#include "trawlmark/status/pagetexts.h"
#include "trawlmark/status/tzkstatusdlg.h"

class QLabel;
class QListWidget;
class QTreeWidget;

namespace uikit {
class Form;
}

// The common part: value labels by id, written from a PageView, emptied on a time-out.
class CTzkStatusTextPage : public CTzkStatusPage {
    Q_OBJECT
public:
    CTzkStatusTextPage(StatusPageKind kind, int resourceId);
    int ResourceId() const { return m_resource; }
    void Clear() override;

protected:
    // "label  value" in one row; the value label gets `valueId` and is returned. The labels of
    // a page share the widest one's width (at least m_labelMinimum), so every value of the
    // page starts at one edge; a label whose text changes later is measured with each text it
    // may take (`alsoShows`).
    // A `note` (a fixed range) stands after the value, in the same row.
    QLabel* AddValue(uikit::Form& form, const char* label, int valueId, int labelId = -1,
                     std::initializer_list<const char*> alsoShows = {}, const char* note = nullptr);
    // A check mark ("X" or empty) in front of its text.
    void AddCheck(uikit::Form& form, const char* label, int valueId, int labelId = -1);
    // A line of its own without a label.
    void AddLine(uikit::Form& form, int valueId);
    // A read-only edit box after its label.
    void AddEdit(uikit::Form& form, const char* label, int valueId);
    // A list of satellites: "Sat #" and "SNRA".
    QTreeWidget* AddSatelliteList(uikit::Form& form, int id);
    void Apply(const tzkstatus::PageView& view);
    // The controls a time-out empties (all values unless a page says otherwise).
    std::vector<int> m_cleared;
    // The controls are built: refresh and clear may touch them.
    bool m_initialised = false;
    // The narrowest the labels of AddValue are, set before the first.
    int m_labelMinimum = 170;

private:
    int m_resource;
    std::vector<QWidget*> m_valueLabels;
};

class CTzkStatusTabNetworkDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 191 };
    CTzkStatusTabNetworkDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
};

class CTzkStatusTabNtpDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 190 };
    CTzkStatusTabNtpDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
};

// NENA (resource 210) and NMEA (196) share one layout.
class CTzkStatusTabSerialDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    explicit CTzkStatusTabSerialDlg(bool nmea);
    void Refresh(const CTzk1000NetAppliance& device) override;

private:
    bool m_nmea;
};

class CTzkStatusTabNenaDlg : public CTzkStatusTabSerialDlg {
    Q_OBJECT
public:
    enum { IDD = 210 };
    CTzkStatusTabNenaDlg() : CTzkStatusTabSerialDlg(false) {}
};

class CTzkStatusTabNmeaDlg : public CTzkStatusTabSerialDlg {
    Q_OBJECT
public:
    enum { IDD = 196 };
    CTzkStatusTabNmeaDlg() : CTzkStatusTabSerialDlg(true) {}
};

class CTzkStatusTabGpsDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 186 };
    CTzkStatusTabGpsDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
    void Clear() override;
    QListWidget* ReceiverList() const { return m_receiver; }
    QTreeWidget* SatelliteList() const { return m_satellites; }

private:
    QListWidget* m_receiver = nullptr;
    QTreeWidget* m_satellites = nullptr;
};

class CTzkStatusTabTcrDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 187 };
    CTzkStatusTabTcrDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
};

// "TCG" and "TCG A" show generator block 1, "TCG B" block 2.
class CTzkStatusTabTcgDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 188 };
    explicit CTzkStatusTabTcgDlg(bool second);
    void Refresh(const CTzk1000NetAppliance& device) override;

private:
    bool m_second;
};

class CTzkStatusTabPpoDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 200 };
    CTzkStatusTabPpoDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
};

class CTzkStatusTabHsoDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 189 };
    CTzkStatusTabHsoDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
    const tzkstatus::HsoFlags& Seen() const { return m_seen; }

private:
    tzkstatus::HsoFlags m_seen;  // once seen, an oscillator stays for the page's life
};

// Registers the pages above with the status window (chained before any factory already
// installed, which keeps the kinds these pages do not serve). Once per process.
void InstallStatusPages();
