#include "trawlmark/netconfig/networkconfiguration.h"

#include "corvalink/builders.h"
#include "corvalink/debuglog.h"
#include "corvalink/location.h"
#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/netconfig/netcfg.h"
#include "trawlmark/passwords/authenticate.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "trawlmark/passwords/passwords.h"
#include "trawlmark/netconfig/trhmnetcfgdlg.h"
#include "trawlmark/verification/verification.h"
#include "uikit/messagebox.h"

#include <algorithm>
#include <array>

namespace trawlmark {

namespace {

// Queues the verification of the write about to go out; a refusal of its password is
// passed on to `retry` with the settings that were not written.
void QueueVerification(ValidationList& validations, const CNetAppliance& expected,
                       const std::shared_ptr<CNetAppliance>& device, uint64_t bit, bool masterClock,
                       const std::string& name, const NetworkConfigurationRetry& retry)
{
    const NetworkVerificationTiming t = NetworkVerificationTimingFor(masterClock);
    const auto entry =
        validations.AddValidation(&expected, device, bit, t.delay, t.interval, t.timeout, NetworkFailureText(name));
    if (entry && retry.refused)
        entry->onRefused = [refused = retry.refused](const CNetAppliance* edit) {
            if (edit)
                refused(*edit);
        };
}

NetworkConfigurationResult ConfigureNewerPlatform(QWidget* parent, const std::shared_ptr<CNetAppliance>& device,
                                                  ValidationList& validations,
                                                  const std::function<bool()>& authenticate,
                                                  const NetworkConfigurationSenders& senders,
                                                  const NetworkConfigurationRetry& retry)
{
    if (!authenticate || !authenticate())
        return NetworkConfigurationResult::NotLoggedIn;
    // The block comes again after the log-in (the first time, the first readable one).
    if (!AwaitRecordsAfterLogIn(parent, *device, {CTarnholmNetAppliance::kKeyNetCfg},
                                {CTarnholmNetAppliance::kKeyNetCfg}, kNetworkBlockMissingText))
        return NetworkConfigurationResult::BlockNotReceived;
    std::unique_ptr<CNetAppliance> copy = CV_AllocateDeviceObject(device->FamilyId, 0, device.get(), 1);
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(copy.get());
    if (!newer)
        return NetworkConfigurationResult::NoDevice;
    if (std::all_of(newer->NetCfg.begin(), newer->NetCfg.end(), [](uint8_t b) { return b == 0; })) {
        uikit::MessageBox(parent, QString::asprintf(kNetworkBlockMissingText, newer->DeviceName.c_str()),
                          QString::fromLatin1(kDeviceNotAccessibleTitle), uikit::MB_ICONERROR);
        return NetworkConfigurationResult::BlockNotReceived;
    }
    auto* live = dynamic_cast<CTarnholmNetAppliance*>(device.get());
    if (!live)
        return NetworkConfigurationResult::NoDevice;
    // A refused write's block opens the dialog, so that OK on it writes it again; the block
    // the device held as the window opened tells the person's changes from the device's at
    // OK, which reads the device again and puts them over what it holds then.
    const auto* refused = dynamic_cast<const CTarnholmNetAppliance*>(retry.edit);
    CTrhmNetCfgDlg dialog(parent, refused ? *refused : *newer);
    dialog.ReadAgainAtOk(*live, newer->NetCfg);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return NetworkConfigurationResult::Cancelled;

    {
        // OK on the block the device holds (read again at OK) changes nothing on the device.
        corva::TimedLock lock(live->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        if (lock && dialog.Block() == live->NetCfg)
            return NetworkConfigurationResult::Unchanged;
    }
    std::string name;
    {
        corva::TimedLock lock(newer->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        newer->NetCfg = dialog.Block();
        name = TrhmNetName(newer->NetCfg);
    }
    if (name.empty())
        name = newer->DeviceName;
    device->ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
    QueueVerification(validations, *newer, device, VALIDATE_TRHMNET_CFG, true, name, retry);
    const int sent = senders.sendNetworkBlock(newer);
    if (sent != 0)
        Debug_Printf("%s - network block for %s not sent (%d)", "OnNetworkConfiguration",
                     device->GetDeviceIdText().c_str(), sent);
    return NetworkConfigurationResult::Sent;
}

NetworkConfigurationResult ConfigureFirstPlatform(QWidget* parent, const std::shared_ptr<CNetAppliance>& device,
                                                  ValidationList& validations, char* password,
                                                  uint16_t passwordSize, const NetworkConfigurationSenders& senders,
                                                  const NetworkConfigurationRetry& retry)
{
    if (!retry.edit && !GetDevicePassword(parent, device.get(), password, passwordSize))
        return NetworkConfigurationResult::NoPassword;
    std::unique_ptr<CNetAppliance> copy =
        CV_AllocateDeviceObject(device->FamilyId, 0, retry.edit ? retry.edit : device.get(), 0);
    if (!copy)
        return NetworkConfigurationResult::NoDevice;
    // What the device held as the window opened, against which its OK tells the person's
    // changes from the device's: the settings of a refused write that the window opens on
    // are the person's too.
    CNetCfg::NetworkRecord opened{};
    if (retry.edit) {
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        device->BuildNetworkRecord(opened);
    } else {
        copy->BuildNetworkRecord(opened);
    }
    CNetCfg dialog(parent, *copy);
    dialog.ReadAgainAtOk(*device, opened);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return NetworkConfigurationResult::Cancelled;

    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> record{};
    copy->BuildNetworkRecord(record);
    std::array<uint8_t, CV_NETWORK_RECORD_LENGTH> held{};
    {
        corva::TimedLock lock(device->Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        device->BuildNetworkRecord(held);
    }
    // OK on the settings the device holds (read again at OK) changes nothing on the device.
    if (record == held)
        return NetworkConfigurationResult::Unchanged;
    // Silent when the password is remembered or global; a prompt when the operator did
    // not remember it the first time.
    if (!GetDevicePassword(parent, device.get(), password, passwordSize))
        return NetworkConfigurationResult::NoPassword;
    device->ArmReplyEvent(CV_REPLY_ANNOUNCEMENT);
    QueueVerification(validations, *copy, device, VALIDATE_NET_CFG, copy->IsTzk1000(), copy->DeviceName, retry);
    const int sent = senders.sendNetworkConfig(device.get(), record, password);
    if (sent != 0)
        Debug_Printf("%s - network settings for %s not sent (%d)", "OnNetworkConfiguration",
                     device->GetDeviceIdText().c_str(), sent);
    return NetworkConfigurationResult::Sent;
}

}  // namespace

NetworkConfigurationSenders NetworkConfigurationSenders::Library()
{
    NetworkConfigurationSenders s;
    s.sendNetworkConfig = [](const CNetAppliance* device, corva::ConstByteSpan record, const char* password) {
        return CV_SendNetworkConfig(device, record, password);
    };
    s.sendNetworkBlock = [](const CNetAppliance* device) { return CV_SendNetworkBlock(device); };
    return s;
}

NetworkConfigurationResult RunNetworkConfiguration(QWidget* parent, const std::shared_ptr<CNetAppliance>& device,
                                                   ValidationList& validations, char* password,
                                                   uint16_t passwordSize, const std::function<bool()>& authenticate,
                                                   const NetworkConfigurationSenders& senders,
                                                   const NetworkConfigurationRetry& retry)
{
    if (!device)
        return NetworkConfigurationResult::NoDevice;
    if (device->IsTarnholm())
        return ConfigureNewerPlatform(parent, device, validations, authenticate, senders, retry);
    return ConfigureFirstPlatform(parent, device, validations, password, passwordSize, senders, retry);
}

}  // namespace trawlmark
