// Setting a device's password, the same for every device class; only the size of the
// field differs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvalink/debuglog.h"
#include "corvalink/netappliance.h"

namespace corva {

// Stores `text` in `password`. No text only asks whether a password is set; a text
// longer than the field holds is refused (the field keeps what it had) and logged
// under `caller`.
template <size_t N>
int16_t StorePassword(CV_SecretText<N>& password, const char* text, const char* caller)
{
    if (!text)
        return password.Empty() ? CV_PASSWORD_NONE : CV_PASSWORD_OK;
    if (!password.Assign(text)) {
        Debug_Printf("%s - password longer than %u characters refused", caller,
                     static_cast<unsigned>(password.Capacity()));
        return CV_PASSWORD_TOO_LONG;
    }
    return CV_PASSWORD_OK;
}

}  // namespace corva
