// The platform as Linux has it: no application bundle to hold a
// notification permission, and no device-owner authentication.
#pragma once

#include "addons/bellgate/platform.h"

namespace kestrova::bellgate {

Platform& linux_platform();

}  // namespace kestrova::bellgate
