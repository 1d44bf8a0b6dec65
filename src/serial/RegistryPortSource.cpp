/*
 * Reads two lists from the registry under HKEY_LOCAL_MACHINE: the FriendlyName of each instance
 * subkey under kAdapterKey, and each value of kSerialCommKey as a device name paired with its port
 * name. Each walk reads its count once, reads each index with fresh buffer sizes, skips any entry
 * whose read fails or whose text fails TextOf, and closes every key it opens. Only
 * ReadPresentPorts tells a missing key apart from an empty one.
 */
#include "RegistryPortSource.h"

#include <windows.h>

#include <cstring>

const char* const CRegistryPortSource::kAdapterKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_067b&Pid_2303";
const char* const CRegistryPortSource::kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

namespace
{
// The text of a string value as read into a buffer of nSize bytes, of which
// the call filled nFilled: up to its terminator. Data without a terminator
// that fills the whole buffer may go on beyond it, so it counts as too long.
std::optional<std::string> TextOf(const char* pData, DWORD nFilled, DWORD nSize)
{
    const void* pEnd = std::memchr(pData, '\0', nFilled);
    if (pEnd != nullptr)
        return std::string(pData, static_cast<const char*>(pEnd));
    // The memchr search is bounded by nFilled, so bytes past what the call filled are never
    // scanned. With nSize 50: nFilled 50 and no terminator gives no value; "COM3" with nFilled 4
    // gives "COM3".
    if (nFilled >= nSize)
        return std::nullopt;
    return std::string(pData, nFilled);
}
}  // namespace

std::vector<std::string> CRegistryPortSource::ReadAdapterNames()
{
    std::vector<std::string> names;
    HKEY hAdapters = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapterKey, 0, KEY_READ, &hAdapters) != ERROR_SUCCESS)
        return names;

    DWORD nSubkeys = 0;
    // A failed query counts as zero subkeys, so the result is an empty list rather than a failure.
    if (::RegQueryInfoKeyA(hAdapters, nullptr, nullptr, nullptr, &nSubkeys, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        nSubkeys = 0;

    for (DWORD nIndex = 0; nIndex < nSubkeys; ++nIndex)
    {
        char szSubkey[kSubkeyNameChars];
        DWORD nSubkeyChars = kSubkeyNameChars;
        // RegEnumKeyExA overwrites nSubkeyChars with the name's length without its terminator,
        // which is why it is reset on every pass and used for the string below.
        if (::RegEnumKeyExA(hAdapters, nIndex, szSubkey, &nSubkeyChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            continue;

        // The instance is opened by its full path from HKEY_LOCAL_MACHINE, not relative to
        // hAdapters.
        const std::string strPath = std::string(kAdapterKey) + "\\" + std::string(szSubkey, nSubkeyChars);
        HKEY hInstance = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, KEY_READ, &hInstance) != ERROR_SUCCESS)
            continue;

        char abyName[kFriendlyNameBytes];
        DWORD nNameBytes = kFriendlyNameBytes;
        if (::RegQueryValueExA(hInstance, "FriendlyName", nullptr, nullptr, reinterpret_cast<BYTE*>(abyName),
                               &nNameBytes) == ERROR_SUCCESS)
        {
            if (auto strName = TextOf(abyName, nNameBytes, kFriendlyNameBytes))
                names.push_back(std::move(*strName));
        }
        ::RegCloseKey(hInstance);
    }
    ::RegCloseKey(hAdapters);
    return names;
}

std::optional<std::vector<SPresentPort>> CRegistryPortSource::ReadPresentPorts()
{
    HKEY hMap = nullptr;
    // No value here, unlike an empty list, means the map itself could not be read.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &hMap) != ERROR_SUCCESS)
        return std::nullopt;

    DWORD nValues = 0;
    if (::RegQueryInfoKeyA(hMap, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nValues, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS)
        nValues = 0;

    std::vector<SPresentPort> ports;
    // Far too big for the stack of a dialog's thread; one buffer for the walk.
    std::string strValueName(kValueNameChars, '\0');
    for (DWORD nIndex = 0; nIndex < nValues; ++nIndex)
    {
        strValueName[0] = '\0';
        DWORD nNameChars = kValueNameChars;
        if (::RegEnumValueA(hMap, nIndex, &strValueName[0], &nNameChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            continue;
        // nNameChars now holds the name's length without the terminator.
        const std::string strDevice(strValueName.data(), nNameChars);

        char abyPort[kPortNameBytes];
        DWORD nPortBytes = kPortNameBytes;
        // A port name longer than abyPort makes the call fail, and that device is skipped.
        if (::RegQueryValueExA(hMap, strDevice.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(abyPort),
                               &nPortBytes) != ERROR_SUCCESS)
            continue;
        if (auto strPort = TextOf(abyPort, nPortBytes, kPortNameBytes))
            ports.push_back({strDevice, std::move(*strPort)});
    }
    ::RegCloseKey(hMap);
    return ports;
}
