// The running program's product name and version, for the About boxes and the main
// window.
//
// A Linux executable carries no version resource, so each program registers the
// name and version from its generated version header at the very start of main():
//     SetProductVersionInfo(QV_PRODUCT_NAME, QV_PRODUCT_VERSION);
#pragma once

#include <string>

// Registers the program's product name and version (texts, either may be empty).
void SetProductVersionInfo(const std::string& name, const std::string& version);
// Forgets what was registered.
void ClearProductVersionInfo();

// The registered name and version: true with both set (an empty registered text gives
// an empty output); false, leaving both outputs untouched, when nothing is registered.
bool GetProductVersionInfo(std::string& name, std::string& version);
