#include "corvalink/devicelist.h"

std::vector<std::shared_ptr<CNetAppliance>> CV_DeviceList;
corva::TimedMutex CV_DeviceListMutex;

void CV_DestroyListLocked()
{
    // Objects still held elsewhere live on until their last holder lets go.
    CV_DeviceList.clear();
}

int CV_DestroyList()
{
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS,
                          "%s: unexpected failure to obtain global device list mutex", "CV_DestroyList");
    if (!lock)
        return -1;
    CV_DestroyListLocked();
    return 0;
}

int CV_InsertItem(std::shared_ptr<CNetAppliance> device)
{
    if (!device)
        return -1;
    corva::TimedLock lock(CV_DeviceListMutex, CV_DEVICE_LIST_WAIT_MS,
                          "%s - unexpected failure to obtain global device list mutex", "CV_InsertItem");
    if (!lock)
        return -2;
    CV_DeviceList.push_back(std::move(device));
    return 0;
}
