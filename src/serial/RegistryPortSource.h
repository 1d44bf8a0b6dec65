#pragma once

#include "PortSource.h"

#include <optional>
#include <string>
#include <vector>

// Port discovery's two lists on Windows, read from the registry under
// HKEY_LOCAL_MACHINE with KEY_READ: the friendly names of the PL2303 adapter
// instances under kAdapterKey, and the present ports as the values of
// kSerialCommKey (value name the device, value data the port name).
//
// Each count is read once before its walk, and the walk runs over every
// index up to it whatever single reads return; every buffer size is set
// again before each read, and a text that does not fit its buffer is
// skipped, never cut.
class CRegistryPortSource : public CPortSource
{
public:
    std::vector<std::string> ReadAdapterNames() override;
    // No value when kSerialCommKey cannot be opened.
    std::optional<std::vector<SPresentPort>> ReadPresentPorts() override;

    static const char* const kAdapterKey;     // "SYSTEM\CurrentControlSet\Enum\USB\Vid_067b&Pid_2303"
    static const char* const kSerialCommKey;  // "HARDWARE\DEVICEMAP\SERIALCOMM"

    // Buffer sizes, terminator included.
    static constexpr unsigned long kSubkeyNameChars = 255;
    static constexpr unsigned long kFriendlyNameBytes = 255;
    static constexpr unsigned long kValueNameChars = 16383;
    static constexpr unsigned long kPortNameBytes = 50;
};
