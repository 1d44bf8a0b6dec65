// Port discovery on the Windows registry, on real keys of the wine prefix.
// Each case owns both keys: it deletes them (wine writes its own SERIALCOMM
// values when it starts), writes its own, and runs discovery through the
// registry source. Cases must run one at a time.

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ListPorts.h"
#include "PortDiscovery.h"
#include "RegistryPortSource.h"

namespace
{
using Names = std::vector<std::string>;

struct SAdapter
{
    std::string strInstance;                 // subkey name
    std::optional<std::string> strFriendly;  // no FriendlyName value when empty
};

struct SMapValue
{
    std::string strDevice;  // value name
    std::string strPort;    // value data
};

struct SCase
{
    const char* pszName;
    std::optional<std::vector<SAdapter>> adapters;  // no adapter key when empty
    std::optional<std::vector<SMapValue>> map;      // no SERIALCOMM key when empty
    Names sorted;                                   // the port list as the dialog shows it
    int nPreselect;
};

SAdapter Adapter(const std::string& strInstance, const std::string& strPort)
{
    return {strInstance, "Prolific USB-to-Serial Comm Port (" + strPort + ")"};
}
SMapValue Serial(int n, const std::string& strPort)
{
    return {"\\Device\\Serial" + std::to_string(n), strPort};
}
SMapValue Bluetooth(int n, const std::string& strPort)
{
    return {"\\Device\\BthModem" + std::to_string(n), strPort};
}

void DeleteKey(const char* pszKey)
{
    const LSTATUS n = ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, pszKey);
    if (n == ERROR_SUCCESS)
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, pszKey);
}

HKEY CreateKey(const std::string& strPath, DWORD nOptions)
{
    HKEY hKey = nullptr;
    const LSTATUS n = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, nullptr, nOptions, KEY_ALL_ACCESS,
                                        nullptr, &hKey, nullptr);
    return n == ERROR_SUCCESS ? hKey : nullptr;
}

void SetText(HKEY hKey, const std::string& strName, const std::string& strText)
{
    ASSERT_EQ(::RegSetValueExA(hKey, strName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(strText.c_str()),
                               static_cast<DWORD>(strText.size() + 1)),
              ERROR_SUCCESS)
        << strName;
}

bool KeyExists(const char* pszKey)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(hKey);
    return true;
}

// Puts exactly what the case describes into the registry.
void WriteCase(const SCase& c)
{
    DeleteKey(CRegistryPortSource::kAdapterKey);
    DeleteKey(CRegistryPortSource::kSerialCommKey);
    ASSERT_FALSE(KeyExists(CRegistryPortSource::kAdapterKey));
    ASSERT_FALSE(KeyExists(CRegistryPortSource::kSerialCommKey));

    if (c.adapters)
    {
        HKEY hAdapters = CreateKey(CRegistryPortSource::kAdapterKey, REG_OPTION_NON_VOLATILE);
        ASSERT_NE(hAdapters, nullptr);
        ::RegCloseKey(hAdapters);
        for (const SAdapter& a : *c.adapters)
        {
            HKEY hInstance = CreateKey(std::string(CRegistryPortSource::kAdapterKey) + "\\" + a.strInstance,
                                       REG_OPTION_NON_VOLATILE);
            ASSERT_NE(hInstance, nullptr) << a.strInstance;
            SetText(hInstance, "DeviceDesc", "Prolific USB-to-Serial Comm Port");
            if (a.strFriendly)
                SetText(hInstance, "FriendlyName", *a.strFriendly);
            ::RegCloseKey(hInstance);
        }
    }
    if (c.map)
    {
        // HARDWARE is volatile: keys below it must be too.
        HKEY hMap = CreateKey(CRegistryPortSource::kSerialCommKey, REG_OPTION_VOLATILE);
        ASSERT_NE(hMap, nullptr);
        for (const SMapValue& v : *c.map)
            SetText(hMap, v.strDevice, v.strPort);
        // Subkeys of the map play no part.
        HKEY hSub = CreateKey(std::string(CRegistryPortSource::kSerialCommKey) + "\\(COM9)", REG_OPTION_VOLATILE);
        if (hSub)
            ::RegCloseKey(hSub);
        ::RegCloseKey(hMap);
    }
}

const std::string kName49(49, 'P');
const std::string kName50(50, 'Q');
const std::string kFriendly254 = "Prolific USB-to-Serial Comm Port (COM6)" + std::string(254 - 39, ' ');
const std::string kFriendly255 = "Prolific USB-to-Serial Comm Port (COM7)" + std::string(255 - 39, ' ');

const SCase kCases[] = {
    {"OnlyAnAdapterPortThatIsPresent",
     std::vector<SAdapter>{Adapter("5&1a2b3c4d&0&1", "COM3"), Adapter("5&1a2b3c4d&0&2", "COM5")},
     std::vector<SMapValue>{Serial(0, "COM3"), Serial(1, "COM4")}, {"COM3"}, 0},
    {"ThreePortsPreselectTheSecondToLast",
     std::vector<SAdapter>{Adapter("a", "COM5"), Adapter("b", "COM3"), Adapter("c", "COM4")},
     std::vector<SMapValue>{Serial(0, "COM5"), Serial(1, "COM3"), Serial(2, "COM4")}, {"COM3", "COM4", "COM5"}, 1},
    {"TwoDigitsSortFirstAndArePreselected",
     std::vector<SAdapter>{Adapter("a", "COM3")}, std::vector<SMapValue>{Serial(0, "COM3"), Bluetooth(1, "COM10")},
     {"COM10", "COM3"}, 0},
    {"AdapterTestIsCaseSensitive",
     std::vector<SAdapter>{{"a", std::string("Prolific USB-to-Serial Comm Port (com3)")}},
     std::vector<SMapValue>{Serial(0, "COM3")}, {}, -1},
    {"TwoAdaptersOnOnePortOfferItOnce",
     std::vector<SAdapter>{Adapter("a", "COM3"), Adapter("b", "COM3")}, std::vector<SMapValue>{Serial(0, "COM3")},
     {"COM3"}, 0},
    {"BluetoothPortInAnAdapterNameComesTwice",
     std::vector<SAdapter>{Adapter("a", "COM7")}, std::vector<SMapValue>{Bluetooth(0, "COM7")}, {"COM7", "COM7"}, 0},
    {"ParenthesesKeepCom1AndCom10Apart",
     std::vector<SAdapter>{Adapter("a", "COM1"), Adapter("b", "COM20")},
     std::vector<SMapValue>{Serial(0, "COM10"), Serial(1, "COM2")}, {}, -1},
    {"PortNameOf49FitsAndOf50IsSkipped",
     std::vector<SAdapter>{}, std::vector<SMapValue>{Bluetooth(0, kName50), Bluetooth(1, kName49)}, {kName49}, 0},
    {"FriendlyNameOf254FitsAnd255OrMissingIsSkipped",
     std::vector<SAdapter>{{"a", kFriendly254}, {"b", kFriendly255}, {"c", std::nullopt}, Adapter("d", "COM8")},
     std::vector<SMapValue>{Serial(0, "COM6"), Serial(1, "COM7"), Serial(2, "COM8")}, {"COM6", "COM8"}, 0},
    // Names and data of mixed lengths in both orders: every read gets its
    // full buffer again, so a short one never makes the next one fail.
    {"ShortReadsNeverShortenTheNext",
     std::vector<SAdapter>{Adapter("5&2f0e1d&0&1", "COM100"), Adapter("6", "COM2"), Adapter("7&3a&0&12345678", "COM30")},
     std::vector<SMapValue>{Bluetooth(0, "COM4"), {"\\Device\\ProlificSerial_with_a_long_device_name_1", "COM2"},
                            Serial(2, "COM100"), {"B", "COM30"}, Bluetooth(3, "COM5")},
     {"COM100", "COM2", "COM30", "COM4", "COM5"}, 3},
    {"NoPresentPorts", std::vector<SAdapter>{Adapter("a", "COM3")}, std::vector<SMapValue>{}, {}, -1},
    {"NoAdaptersAndNoBluetooth", std::vector<SAdapter>{}, std::vector<SMapValue>{Serial(0, "COM1")}, {}, -1},
    {"WithoutTheMapNothingIsOffered", std::vector<SAdapter>{Adapter("a", "COM3")}, std::nullopt, {}, -1},
    {"WithoutTheAdapterKeyBluetoothStillCounts", std::nullopt,
     std::vector<SMapValue>{Serial(0, "COM3"), Bluetooth(1, "COM9")}, {"COM9"}, 0},
};

// The case's name in the test list instead of its bytes.
void PrintTo(const SCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RegistryDiscoveryTest : public ::testing::TestWithParam<SCase>
{
};

TEST_P(RegistryDiscoveryTest, OffersAndPreselects)
{
    const SCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteCase(c));
    CRegistryPortSource source;
    const Names sorted = SortPortNames(DiscoverPorts(source));
    EXPECT_EQ(sorted, c.sorted);
    EXPECT_EQ(DefaultPortIndex(static_cast<int>(sorted.size())), c.nPreselect);
}

INSTANTIATE_TEST_SUITE_P(Table, RegistryDiscoveryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return info.param.pszName; });

// The lists as the source hands them over: the adapter names in subkey
// order, the map's pairs as written, an unreadable map as no list at all.
TEST(RegistryPortSource, HandsOverTheRawLists)
{
    const SCase c{"", std::vector<SAdapter>{Adapter("1", "COM3"), {"2", std::nullopt}, {"3", std::string("x")}},
                  std::vector<SMapValue>{Serial(0, "COM3")}, {}, 0};
    ASSERT_NO_FATAL_FAILURE(WriteCase(c));
    CRegistryPortSource source;
    EXPECT_EQ(source.ReadAdapterNames(), (Names{"Prolific USB-to-Serial Comm Port (COM3)", "x"}));
    const auto present = source.ReadPresentPorts();
    ASSERT_TRUE(present);
    ASSERT_EQ(present->size(), 1u);
    EXPECT_EQ((*present)[0].strDevice, "\\Device\\Serial0");
    EXPECT_EQ((*present)[0].strPort, "COM3");

    const SCase none{"", std::nullopt, std::nullopt, {}, 0};
    ASSERT_NO_FATAL_FAILURE(WriteCase(none));
    EXPECT_TRUE(source.ReadAdapterNames().empty());
    EXPECT_FALSE(source.ReadPresentPorts());
}

// What oxilume-cli --list-ports prints goes through the system's source,
// which on Windows is the registry.
TEST(RegistryPortSource, SystemSourceIsTheRegistry)
{
    const SCase c{"", std::vector<SAdapter>{Adapter("a", "COM4"), Adapter("b", "COM3")},
                  std::vector<SMapValue>{Serial(0, "COM4"), Serial(1, "COM3"), Bluetooth(2, "COM12")}, {}, 0};
    ASSERT_NO_FATAL_FAILURE(WriteCase(c));
    std::ostringstream out;
    EXPECT_EQ(ListOfferedPorts(out), 0);
    EXPECT_EQ(out.str(), "  COM12\n* COM3\n  COM4\n");
}
}  // namespace
