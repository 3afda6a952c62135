// The "Network Configuration" command of the main window: changes the selected device's
// name, IPv4 settings and DHCP use on either platform, and queues the verification that
// the device took them.
//
// A newer-platform device is logged in first, then its 902-byte network block is edited
// on a working copy (CTrhmNetCfgDlg), whose OK reads the device again and puts the person's
// changes over what it holds then, and written encrypted; the verification compares the
// block the device sends back. A first-platform device's password is obtained first, its
// settings are edited on a working copy (CNetCfg), whose OK reads the device again and
// puts the person's changes over what it holds then, and written as the network record with
// the password; the verification compares the device's next announcement. In both cases
// the device's announcement is re-armed (it counts as not ready until it has announced
// itself again, possibly from its new address) and the verification is queued before the
// write goes out. The working copy is freed whatever the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "corvalink/bytefields.h"

class CNetAppliance;
class QWidget;

namespace trawlmark {

class ValidationList;

// The two writes (tests replace them).
struct NetworkConfigurationSenders {
    std::function<int(const CNetAppliance* device, corva::ConstByteSpan record, const char* password)> sendNetworkConfig;
    std::function<int(const CNetAppliance* device)> sendNetworkBlock;
    // The library's CV_SendNetworkConfig and CV_SendNetworkBlock.
    static NetworkConfigurationSenders Library();
};

// The command again after a device refused the password of its write: the change that did
// not go out is offered once more, on the dialog, to be written with the right password.
struct NetworkConfigurationRetry {
    // The settings the dialog opens on (null: the device's). With them the password is
    // asked once, at OK: the one the device refused is forgotten already.
    const CNetAppliance* edit = nullptr;
    // Told, with the settings that were not written, once the device has refused the
    // password of this write (after the "Password Error" box).
    std::function<void(const CNetAppliance& edit)> refused;
};

enum class NetworkConfigurationResult {
    NoDevice,          // no device, or no working copy could be made of it
    NotLoggedIn,       // the newer platform's log-in failed or was cancelled
    NoPassword,        // a password prompt was cancelled (nothing sent)
    BlockNotReceived,  // the newer-platform device has not sent its network block yet
    Cancelled,         // the dialog was cancelled
    Unchanged,         // OK on the settings the device holds: nothing sent
    Sent,              // written and queued for verification
};

// Shown instead of the dialog while a newer-platform device's network block has not
// arrived: editing an empty block would write zeros over the device's network settings.
inline constexpr const char kNetworkBlockMissingText[] =
    "The network configuration of device %s has not been received yet.  Please try again in one minute.";
inline constexpr const char kDeviceNotAccessibleTitle[] = "Device Not Accessible";

// `CTrawlmarkDlg::OnNetworkConfiguration` for the selected `device` (nothing without one):
//   - `parent`: the main window (owner of the dialogs and prompts);
//   - `validations`: the main window's verification list;
//   - `password`, `passwordSize`: the main window's 12-byte password buffer, which
//     GetDevicePassword fills for a first-platform device;
//   - `authenticate`: the main window's AuthenticateDevice for the selected device (asked
//     only for a newer-platform device; false ends the command silently);
//   - `retry`: the settings of a refused write, and what to do on a refusal.
NetworkConfigurationResult RunNetworkConfiguration(QWidget* parent, const std::shared_ptr<CNetAppliance>& device,
                                                   ValidationList& validations, char* password,
                                                   uint16_t passwordSize, const std::function<bool()>& authenticate,
                                                   const NetworkConfigurationSenders& senders =
                                                       NetworkConfigurationSenders::Library(),
                                                   const NetworkConfigurationRetry& retry = {});

}  // namespace trawlmark
