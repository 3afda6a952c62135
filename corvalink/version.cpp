/*
 * Keeps one product name and version for the whole process behind a single mutex: setting,
 * clearing and reading each take it, so a reader on another thread never gets a new name beside an
 * old version.
 */
#include "corvalink/version.h"

#include <mutex>

namespace {

struct ProductVersion {
    std::mutex lock;
    bool known = false;
    std::string name;
    std::string version;
};

// Built on first use, so registering from static initialisation is safe too.
ProductVersion& Registered()
{
    static ProductVersion info;
    return info;
}

}  // namespace

void SetProductVersionInfo(const std::string& name, const std::string& version)
{
    ProductVersion& info = Registered();
    std::lock_guard<std::mutex> guard(info.lock);
    info.name = name;
    info.version = version;
    info.known = true;
}

void ClearProductVersionInfo()
{
    ProductVersion& info = Registered();
    std::lock_guard<std::mutex> guard(info.lock);
    info.name.clear();
    info.version.clear();
    info.known = false;
}

bool GetProductVersionInfo(std::string& name, std::string& version)
{
    ProductVersion& info = Registered();
    std::lock_guard<std::mutex> guard(info.lock);
    // A separate flag decides, since two empty texts can be a valid registration.
    if (!info.known)
        return false;
    name = info.name;
    version = info.version;
    return true;
}
