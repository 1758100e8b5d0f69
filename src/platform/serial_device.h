// Serial devices on a POSIX host, for PosixHost: each write opens the device,
// puts the bytes out and closes it again, so that no handle is held between
// commands.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"

namespace dialfrag {

// What Host::write_serial_device does, on POSIX.
DeviceWrite write_serial_device(const std::string& path, bool create, std::string_view bytes, Nanos patience);

}  // namespace dialfrag
