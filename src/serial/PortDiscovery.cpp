/*
 * Builds the list of ports to offer from a port source. A port is offered when some adapter name
 * contains its name in parentheses, and again when its device name contains BthModem.
 * SortPortNames then orders the list with a stable insertion sort built on ComparePortNames, and
 * DefaultPortIndex picks the entry to preselect. Each function that takes no source makes a new
 * platform source for that one call.
 */
#include "PortDiscovery.h"

#ifdef _WIN32
#include "RegistryPortSource.h"
#else
#include "SysfsPortSource.h"
#endif

std::unique_ptr<CPortSource> MakeSystemPortSource()
{
#ifdef _WIN32
    return std::make_unique<CRegistryPortSource>();
#else
    return std::make_unique<CSysfsPortSource>();
#endif
}

std::vector<std::string> ReadAdapterNames()
{
    return MakeSystemPortSource()->ReadAdapterNames();
}

std::optional<std::vector<SPresentPort>> ReadPresentPorts()
{
    return MakeSystemPortSource()->ReadPresentPorts();
}

std::vector<std::string> DiscoverPorts()
{
    auto pSource = MakeSystemPortSource();
    return DiscoverPorts(*pSource);
}

std::vector<std::string> DiscoverPorts(CPortSource& source)
{
    std::vector<std::string> offered;

    // The source should already have dropped over-long texts; doing it here
    // as well keeps every source to the same limits.
    std::vector<std::string> adapters;
    for (auto& strName : source.ReadAdapterNames())
        if (strName.size() <= kMaxAdapterNameLength)
            adapters.push_back(std::move(strName));

    const auto present = source.ReadPresentPorts();
    // An unreadable port list offers nothing, even when adapter names were read.
    if (!present)
        return offered;

    for (const SPresentPort& port : *present)
    {
        if (port.strPort.size() > kMaxPortNameLength || port.strDevice.size() > kMaxDeviceNameLength)
            continue;

        // The parentheses keep COM1 from matching an adapter on COM10.
        const std::string strNeedle = "(" + port.strPort + ")";
        for (const std::string& strAdapter : adapters)
        {
            if (strAdapter.find(strNeedle) != std::string::npos)
            {
                offered.push_back(port.strPort);
                break;
            }
        }

        // Independent of the adapter test: a port that passes both is
        // offered twice.
        if (port.strDevice.find("BthModem") != std::string::npos)
            offered.push_back(port.strPort);
    }
    return offered;
}

namespace
{
unsigned char FoldCase(char ch)
{
    const auto by = static_cast<unsigned char>(ch);
    // Only ASCII capitals fold; bytes above 127 compare by their unsigned value.
    return (by >= 'A' && by <= 'Z') ? static_cast<unsigned char>(by - 'A' + 'a') : by;
}
} // namespace

int ComparePortNames(const std::string& strA, const std::string& strB)
{
    // COM10 against COM3: at index 3 '1' is less than '3', so the result is -1 before length
    // counts. Length decides only when one name is a prefix of the other, as with COM1 before
    // COM10.
    const std::size_t nCommon = strA.size() < strB.size() ? strA.size() : strB.size();
    for (std::size_t i = 0; i < nCommon; ++i)
    {
        const unsigned char byA = FoldCase(strA[i]);
        const unsigned char byB = FoldCase(strB[i]);
        if (byA != byB)
            return byA < byB ? -1 : 1;
    }
    if (strA.size() == strB.size())
        return 0;
    return strA.size() < strB.size() ? -1 : 1;
}

std::size_t SortedInsertIndex(const std::vector<std::string>& list, const std::string& strName)
{
    std::size_t nIndex = 0;
    // A linear scan, so sorting n names takes on the order of n squared comparisons.
    while (nIndex < list.size() && ComparePortNames(list[nIndex], strName) <= 0)
        ++nIndex;
    return nIndex;
}

std::vector<std::string> SortPortNames(const std::vector<std::string>& offered)
{
    std::vector<std::string> sorted;
    for (const std::string& strName : offered)
        sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(SortedInsertIndex(sorted, strName)), strName);
    return sorted;
}

int DefaultPortIndex(int nCount)
{
    if (nCount <= 0)
        return -1;
    if (nCount == 1)
        return 0;
    // With 3 entries this gives 1, the middle one; with 2 it gives 0, the first.
    return nCount - 2;
}
