// Port discovery: the offering rules on tables, the sysfs source on fixture
// trees (good and broken machines), the demo port and the --list-ports text.

#include "ListPorts.h"
#include "PortDiscovery.h"
#include "DemoPortSource.h"
#include "SysfsFixture.h"
#include "SysfsPortSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Names = std::vector<std::string>;
using Ports = std::vector<SPresentPort>;

// Hands out fixed lists and records the order in which they were asked for.
class CTablePortSource : public CPortSource
{
public:
    // Keeps both lists unchanged; a nullopt present list stands for a machine whose port list
    // cannot be read, and is handed back as it is.
    CTablePortSource(Names adapters, std::optional<Ports> present)
        : m_adapters(std::move(adapters)), m_present(std::move(present))
    {
    }
    // Appends "A" before answering, so TableOfCases can check that DiscoverPorts reads the adapter
    // names once and before the present ports.
    Names ReadAdapterNames() override
    {
        m_strCalls += "A";
        return m_adapters;
    }
    // Appends "P", so a discovery that reads the adapter names first and each list once leaves
    // "AP" in m_strCalls.
    std::optional<Ports> ReadPresentPorts() override
    {
        m_strCalls += "P";
        return m_present;
    }
    // Public so the test reads it after DiscoverPorts; it only grows, so a source used for two
    // discoveries would hold "APAP".
    std::string m_strCalls;

private:
    Names m_adapters;
    std::optional<Ports> m_present;
};

// Builds a present port whose device starts with \Device\Serial and ends in n; n changes only the
// device, so Serial("COM4", 1) gives device \Device\Serial1 and port COM4. The cases offer such a
// port only when some adapter name carries it in parentheses.
SPresentPort Serial(const std::string& strPort, int n = 0)
{
    return {"\\Device\\Serial" + std::to_string(n), strPort};
}
// The \Device\BthModem prefix alone gets a port offered in the cases, with no adapter name needed.
SPresentPort Bluetooth(const std::string& strPort, int n = 0)
{
    return {"\\Device\\BthModem" + std::to_string(n), strPort};
}
// Puts the port in parentheses at the end of a fixed description; the cases show that only this
// exact "(COM3)" form, with matching case, ties a name to a port.
std::string Adapter(const std::string& strPort)
{
    return "Prolific USB-to-Serial Comm Port (" + strPort + ")";
}

// One row of TableOfCases: the two lists fed to the source, what DiscoverPorts must return, what
// SortPortNames must make of that, and the index DefaultPortIndex must give for the sorted count.
struct SCase
{
    const char* pszWhat;
    Names adapters;
    std::optional<Ports> present; // nullopt: the list cannot be read at all
    // Expected in the order of the present ports, not of the adapter names.
    Names offered;
    Names sorted;
    // -1 whenever nothing is offered.
    int nPreselect;
};

// "COM" plus 46 nines is 49 characters; kName50 has one nine more and is the shortest name the
// cases expect to be skipped.
const std::string kName49 = "COM" + std::string(46, '9');
const std::string kName50 = "COM" + std::string(47, '9');
// Longest adapter name that is read, and one byte more.
const std::string kAdapter254 = std::string(254 - 6, 'x') + "(COM3)";
// 249 x's plus the six bytes of "(COM3)" make 255 bytes, and the table expects this name to offer
// nothing.
const std::string kAdapter255 = std::string(255 - 6, 'x') + "(COM3)";

// Worked row: "three offered" has adapter names and present ports for COM5, COM3 and COM4, so all
// three are offered in present order, sorted to COM3, COM4, COM5, and DefaultPortIndex(3) gives 1,
// which is COM4. In the case-insensitive row, Com1 and com1 compare equal and keep their arrival
// order, COM10 comes before COM1A because '0' sorts before 'a', and five names preselect index 3.
// The 50-character Bluetooth name is dropped even though Bluetooth ports need no adapter name.
const std::vector<SCase> kCases = {
    {"only the adapter port that is present", {Adapter("COM3"), Adapter("COM5")},
     Ports{Serial("COM3", 0), Serial("COM4", 1)}, {"COM3"}, {"COM3"}, 0},
    {"three offered, the middle one preselected", {Adapter("COM3"), Adapter("COM4"), Adapter("COM5")},
     Ports{Serial("COM5"), Serial("COM3"), Serial("COM4")}, {"COM5", "COM3", "COM4"}, {"COM3", "COM4", "COM5"}, 1},
    {"two offered, the first in sorted order preselected", {Adapter("COM4"), Adapter("COM3")},
     Ports{Serial("COM4"), Serial("COM3")}, {"COM4", "COM3"}, {"COM3", "COM4"}, 0},
    {"digits sort as characters", {Adapter("COM3"), Adapter("COM10")}, Ports{Serial("COM3"), Serial("COM10")},
     {"COM3", "COM10"}, {"COM10", "COM3"}, 0},
    {"four offered, n-2 preselected", {},
     Ports{Bluetooth("COM1"), Bluetooth("COM2"), Bluetooth("COM3"), Bluetooth("COM4")},
     {"COM1", "COM2", "COM3", "COM4"}, {"COM1", "COM2", "COM3", "COM4"}, 2},
    {"adapter test is case-sensitive", {"Prolific USB-to-Serial Comm Port (com3)"}, Ports{Serial("COM3")}, {}, {},
     -1},
    {"two adapter names for one port offer it once", {Adapter("COM3"), "Another cable (COM3)"},
     Ports{Serial("COM3")}, {"COM3"}, {"COM3"}, 0},
    {"a Bluetooth port that is also an adapter port is offered twice", {Adapter("COM6")},
     Ports{Bluetooth("COM6")}, {"COM6", "COM6"}, {"COM6", "COM6"}, 0},
    {"Bluetooth ports need no adapter name", {}, Ports{Serial("COM1"), Bluetooth("COM8", 1)}, {"COM8"}, {"COM8"},
     0},
    {"BthModem is matched case-sensitively", {}, Ports{{"\\Device\\bthmodem0", "COM8"}}, {}, {}, -1},
    {"COM1 in parentheses does not offer COM10", {Adapter("COM1")}, Ports{Serial("COM10")}, {}, {}, -1},
    {"COM10 in parentheses does not offer COM1", {Adapter("COM10")}, Ports{Serial("COM1")}, {}, {}, -1},
    {"the bare port name without parentheses does not count", {"Prolific COM3 cable"}, Ports{Serial("COM3")}, {},
     {}, -1},
    {"a port name of 50 characters is skipped, 49 are kept", {Adapter(kName49), Adapter(kName50)},
     Ports{Bluetooth(kName50), Serial(kName49)}, {kName49}, {kName49}, 0},
    {"an adapter name over 254 bytes is skipped", {kAdapter255}, Ports{Serial("COM3")}, {}, {}, -1},
    {"an adapter name of 254 bytes is read", {kAdapter254}, Ports{Serial("COM3")}, {"COM3"}, {"COM3"}, 0},
    {"offered in enumeration order, not adapter order", {Adapter("COM5"), Adapter("COM3")},
     Ports{Serial("COM3"), Serial("COM5")}, {"COM3", "COM5"}, {"COM3", "COM5"}, 0},
    {"no present ports", {Adapter("COM3")}, Ports{}, {}, {}, -1},
    {"present ports unreadable: nothing, not even Bluetooth", {Adapter("COM3")}, std::nullopt, {}, {}, -1},
    {"no adapter names and no Bluetooth ports", {}, Ports{Serial("COM1"), Serial("COM2")}, {}, {}, -1},
    {"case-insensitive order, equal names kept in arrival order", {},
     Ports{Bluetooth("com2"), Bluetooth("COM10"), Bluetooth("Com1"), Bluetooth("com1"), Bluetooth("COM1A")},
     {"com2", "COM10", "Com1", "com1", "COM1A"}, {"Com1", "com1", "COM10", "COM1A", "com2"}, 3},
    {"sysfs-style names sort the same way", {"USB-Serial Controller (ttyUSB0)"},
     Ports{{"pl2303:ttyUSB0", "ttyUSB0"}, {"BthModem0", "rfcomm0"}, {"BthModem1", "rfcomm10"}},
     {"ttyUSB0", "rfcomm0", "rfcomm10"}, {"rfcomm0", "rfcomm10", "ttyUSB0"}, 1},
};

// Each row is run through the whole chain: discovery on a fresh table source, then sorting, then
// the preselect index for the sorted count.
TEST(PortsDiscovery, TableOfCases)
{
    for (const SCase& c : kCases)
    {
        // Adds the row's description to any failure inside this loop pass, since all rows share
        // the same EXPECT lines.
        SCOPED_TRACE(c.pszWhat);
        CTablePortSource source(c.adapters, c.present);
        const Names offered = DiscoverPorts(source);
        EXPECT_EQ(source.m_strCalls, "AP") << "adapter names once, then present ports once";
        EXPECT_EQ(offered, c.offered);
        const Names sorted = SortPortNames(offered);
        EXPECT_EQ(sorted, c.sorted);
        // DefaultPortIndex gets only a count, so its result is an index into the sorted list, not
        // the offered one.
        EXPECT_EQ(DefaultPortIndex(static_cast<int>(sorted.size())), c.nPreselect);
    }
}

TEST(PortsDiscovery, DefaultIndexAndInsertPosition)
{
    // Pairs of count and expected index: -1 and 0 give -1, 1 and 2 give 0, and from 3 on the index
    // is count minus 2, so 3 gives 1 and 10 gives 8.
    const std::vector<std::pair<int, int>> index = {{-1, -1}, {0, -1}, {1, 0}, {2, 0}, {3, 1}, {10, 8}};
    for (const auto& [nCount, nExpected] : index)
        EXPECT_EQ(DefaultPortIndex(nCount), nExpected) << nCount;

    // Already in ComparePortNames order; com2 and COM2 compare equal.
    const Names list = {"COM1", "com2", "COM2", "COM3"};
    EXPECT_EQ(SortedInsertIndex(list, "COM0"), 0u);
    // Returning the slot after all equal names keeps inserts stable, the same rule SortPortNames
    // follows for equal names.
    EXPECT_EQ(SortedInsertIndex(list, "Com2"), 3u); // after both equal names
    // COM30 shares the prefix COM3 and is longer, so it sorts after every entry and goes at the
    // end, index 4.
    EXPECT_EQ(SortedInsertIndex(list, "COM30"), 4u);
    EXPECT_EQ(SortedInsertIndex({}, "COM1"), 0u);
    // COM1 is a prefix of COM10, so the shorter name comes first.
    EXPECT_LT(ComparePortNames("COM1", "COM10"), 0);
    // Characters compare one by one, so '3' against '1' decides before length does; COM3 sorts
    // after COM10.
    EXPECT_GT(ComparePortNames("COM3", "COM10"), 0);
    // Case is ignored, so these compare equal.
    EXPECT_EQ(ComparePortNames("ttyusb0", "TTYUSB0"), 0);
    // Bytes above 127 compare as unsigned, after every ASCII letter.
    EXPECT_GT(ComparePortNames("COM\xe9", "COMz"), 0);
}

// --- The sysfs source -------------------------------------------------------

const std::string kLong49 = "ttyUSB" + std::string(43, 'x');
// "ttyUSB" is 6 characters, so 43 x's give a 49-character name and 44 y's a 50-character one; the
// sysfs tests expect only the shorter one to appear.
const std::string kLong50 = "ttyUSB" + std::string(44, 'y');

// A PC with a PL2303 cable, an FTDI cable, a CDC modem, a bound Bluetooth
// port, one real and one placeholder 16550, consoles, and two PL2303 ports
// whose names are 49 and 50 characters long.
void BuildTypicalMachine(CSysfsFixture& fx)
{
    // The third and fourth arguments are the ids that BrokenMachine replaces as idVendor and
    // idProduct; with driver pl2303 and these ids, the port shows up among the adapter names.
    fx.AddUsbSerial("ttyUSB0", "1-1", "067b", "2303", "pl2303");
    // Different ids and driver: the port is present, but TypicalMachine expects no adapter name
    // for it, so it is never offered.
    fx.AddUsbSerial("ttyUSB1", "1-2", "0403", "6001", "ftdi_sio");
    // Present as cdc_acm:ttyACM0, but neither an adapter port nor Bluetooth, so not offered.
    fx.AddAcm("ttyACM0", "1-3", "2341", "0043");
    // The source reports this as BthModem0, and that device string is what lets DiscoverPorts
    // offer it.
    fx.AddVirtual("rfcomm0");
    fx.AddSerialCore("ttyS0", "pnp0/00:04", "4");
    // Unlike ttyS0 with "4", this one with "0" is missing from the expected present ports.
    fx.AddSerialCore("ttyS1", "platform/serial8250", "0");
    // tty0, ptmx and console are absent from the expected present ports.
    fx.AddVirtual("tty0");
    fx.AddVirtual("ptmx");
    fx.AddVirtual("console");
    // Upper-case "067B" still counts, so kLong49 is among the adapter names.
    fx.AddUsbSerial(kLong49, "1-4", "067B", "2303", "pl2303");
    // Matches like the others, but its 50-character name keeps it out of both lists.
    fx.AddUsbSerial(kLong50, "1-5", "067b", "2303", "pl2303");
}

// Flattens the ports to (device, port) pairs so EXPECT_EQ can compare them and print them; nullopt
// gives an empty vector.
std::vector<std::pair<std::string, std::string>> Pairs(const std::optional<Ports>& ports)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (ports)
        for (const auto& p : *ports)
            pairs.emplace_back(p.strDevice, p.strPort);
    return pairs;
}

TEST(PortsSysfs, TypicalMachine)
{
    CSysfsFixture fx;
    BuildTypicalMachine(fx);
    CSysfsPortSource source(fx.RootString());

    // Only the two matching ports that are short enough get an adapter name, each in the form
    // "USB-Serial Controller (name)".
    EXPECT_EQ(source.ReadAdapterNames(),
              (Names{"USB-Serial Controller (ttyUSB0)", "USB-Serial Controller (" + kLong49 + ")"}));

    const auto present = source.ReadPresentPorts();
    ASSERT_TRUE(present.has_value());
    // Each device is "driver:name", except the Bluetooth entry.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"BthModem0", "rfcomm0"},     {"cdc_acm:ttyACM0", "ttyACM0"},   {"serial8250:ttyS0", "ttyS0"},
        {"pl2303:ttyUSB0", "ttyUSB0"}, {"ftdi_sio:ttyUSB1", "ttyUSB1"}, {"pl2303:" + kLong49, kLong49},
    };
    EXPECT_EQ(Pairs(present), expected);

    const Names offered = DiscoverPorts(source);
    // Offered in present order: rfcomm0 for its BthModem device, and ttyUSB0 and kLong49 for their
    // adapter names.
    EXPECT_EQ(offered, (Names{"rfcomm0", "ttyUSB0", kLong49}));

    std::ostringstream out;
    // Sorted, the list is rfcomm0, ttyUSB0, kLong49 (a longer name with the same prefix);
    // DefaultPortIndex(3) is 1, so ttyUSB0 gets "* " and the others two blanks.
    EXPECT_EQ(ListOfferedPorts(out, source), 0);
    EXPECT_EQ(out.str(), "  rfcomm0\n* ttyUSB0\n  " + kLong49 + "\n");
}

// Tells an unreadable list (nullopt) apart from a list that can be read but is empty.
TEST(PortsSysfs, MissingOrEmptyClassFolder)
{
    CSysfsFixture fx;
    {
        CSysfsPortSource source(fx.RootString());
        EXPECT_FALSE(source.ReadPresentPorts().has_value()) << "no class/tty: cannot be read at all";
        EXPECT_TRUE(source.ReadAdapterNames().empty());
        EXPECT_TRUE(DiscoverPorts(source).empty());
    }
    // With class/tty present but empty, the list can be read and holds nothing.
    fx.MakeDir("class/tty");
    {
        CSysfsPortSource source(fx.RootString());
        const auto present = source.ReadPresentPorts();
        ASSERT_TRUE(present.has_value());
        EXPECT_TRUE(present->empty());
    }
    {
        // A root that does not exist is treated like a missing class/tty.
        CSysfsPortSource source(fx.RootString() + "/no/such/folder");
        EXPECT_FALSE(source.ReadPresentPorts().has_value());
    }
}

// Everything that can go wrong in a copied or damaged tree. None of it may
// hang or crash, and the good port beside it must still be offered.
TEST(PortsSysfs, BrokenMachine)
{
    CSysfsFixture fx;
    fx.AddUsbSerial("ttyUSB0", "1-1", "067b", "2303", "pl2303");

    // class/tty entries that are links in a loop, dangling, or plain files.
    fx.RawLink("class/tty/ttyLoopA", "ttyLoopB");
    fx.RawLink("class/tty/ttyLoopB", "ttyLoopA");
    fx.RawLink("class/tty/ttySelf", "ttySelf");
    fx.RawLink("class/tty/rfcomm7", "../../devices/virtual/tty/gone");
    // Of all the class/tty entries made here, none appears in the expected present names.
    fx.WriteFile("class/tty/ttyUSB7", "not a directory\n");

    // A PL2303 port whose device link loops on itself.
    fx.AddUsbSerial("ttyUSB2", "1-2", "067b", "2303", "pl2303");
    // Swaps the device link for one that loops on itself; ttyUSB2 is then missing from the present
    // names.
    std::filesystem::remove(fx.Root() / "class/tty/ttyUSB2/device");
    fx.RawLink("devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB2/tty/ttyUSB2/device", "device");

    // PL2303 ports whose ids cannot be read: a FIFO (would block a plain
    // open), a folder, a missing product, an unreadable file, a link loop.
    const std::string kUsb = "devices/pci0000:00/0000:00:14.0/usb1/";
    fx.AddUsbSerial("ttyUSB3", "1-3", "067b", "2303", "pl2303");
    std::filesystem::remove(fx.Root() / (kUsb + "1-3/idVendor"));
    // ASSERT so the test stops if the FIFO could not be made, since the case would no longer test
    // anything.
    ASSERT_EQ(::mkfifo((fx.Root() / (kUsb + "1-3/idVendor")).c_str(), 0644), 0);
    fx.AddUsbSerial("ttyUSB4", "1-4", "067b", "2303", "pl2303");
    std::filesystem::remove(fx.Root() / (kUsb + "1-4/idVendor"));
    fx.MakeDir(kUsb + "1-4/idVendor");
    fx.AddUsbSerial("ttyUSB5", "1-5", "067b", "2303", "pl2303");
    std::filesystem::remove(fx.Root() / (kUsb + "1-5/idProduct"));
    fx.AddUsbSerial("ttyUSB6", "1-6", "067b", "2303", "pl2303");
    std::filesystem::remove(fx.Root() / (kUsb + "1-6/idVendor"));
    fx.RawLink(kUsb + "1-6/idVendor", "idVendor");
    fx.AddUsbSerial("ttyUSB8", "1-8", "067b", "2303", "pl2303");
    ::chmod((fx.Root() / (kUsb + "1-8/idVendor")).c_str(), 0);
    const bool bRoot = ::geteuid() == 0; // root reads it anyway

    // Odd names: a blank and parentheses (kept: the name is what opens), a
    // newline and a leading dot (dropped), rfcomm without a number.
    fx.AddUsbSerial("tty USB(9)", "1-9", "067b", "2303", "pl2303");
    fx.AddUsbSerial("tty\nUSB10", "1-10", "067b", "2303", "pl2303");
    fx.AddUsbSerial(".ttyUSB11", "1-11", "067b", "2303", "pl2303");
    fx.AddVirtual("rfcommX");
    // Junk in the ids: upper case and blanks are fine, other text is not.
    fx.AddUsbSerial("ttyUSB12", "1-12", " 067B ", "2303\r", "pl2303");
    // A vendor id with extra text and an empty product id: the port is present but gets no adapter
    // name.
    fx.AddUsbSerial("ttyUSB13", "1-13", "067b2303", "", "pl2303");

    CSysfsPortSource source(fx.RootString());
    // "tty USB(9)" comes first because a blank sorts before 'U'.
    Names expectedAdapters = {"USB-Serial Controller (tty USB(9))", "USB-Serial Controller (ttyUSB0)",
                              "USB-Serial Controller (ttyUSB12)"};
    if (bRoot)
        expectedAdapters.push_back("USB-Serial Controller (ttyUSB8)");
    EXPECT_EQ(source.ReadAdapterNames(), expectedAdapters);

    const auto present = source.ReadPresentPorts();
    ASSERT_TRUE(present.has_value());
    Names presentNames;
    for (const auto& p : *present)
        presentNames.push_back(p.strPort);
    // ttyUSB12 and ttyUSB13 come before ttyUSB3 because names compare character by character; the
    // ports whose ids cannot be read are still present, only not offered.
    EXPECT_EQ(presentNames, (Names{"tty USB(9)", "ttyUSB0", "ttyUSB12", "ttyUSB13", "ttyUSB3", "ttyUSB4",
                                   "ttyUSB5", "ttyUSB6", "ttyUSB8"}));

    Names expectedOffered = {"tty USB(9)", "ttyUSB0", "ttyUSB12"};
    if (bRoot)
        expectedOffered.push_back("ttyUSB8");
    // Only the present ports that also have an adapter name are offered, in present order.
    EXPECT_EQ(DiscoverPorts(source), expectedOffered);
}

// A tree with thousands of entries is cut short, not walked for ever.
TEST(PortsSysfs, OversizedClassFolderIsBounded)
{
    // 5000 links to one real directory: the test expects some entries back and never more than
    // 4096.
    CSysfsFixture fx;
    fx.MakeDir("class/tty");
    fx.MakeDir("devices/virtual/tty/rfcomm0");
    for (int i = 0; i < 5000; ++i)
        fx.RawLink("class/tty/rfcomm" + std::to_string(i), "../../devices/virtual/tty/rfcomm0");
    CSysfsPortSource source(fx.RootString());
    const auto present = source.ReadPresentPorts();
    ASSERT_TRUE(present.has_value());
    EXPECT_FALSE(present->empty());
    EXPECT_LE(present->size(), 4096u);
}

// --- The demo port ------------------------------------------------------------

class CPty
{
public:
    // posix_openpt opens the master side; grantpt and unlockpt must both succeed before the name
    // from ptsname can be used. If any step fails, m_strPath stays empty, and the tests ASSERT on
    // that.
    CPty()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0)
            if (const char* pszName = ::ptsname(m_fd))
                m_strPath = pszName;
    }
    // Closes the master only when one was opened; until then the pty stays allocated and Path()
    // names a live terminal.
    ~CPty()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    const std::string& Path() const { return m_strPath; }

private:
    int m_fd = -1;
    std::string m_strPath;
};

TEST(PortsDemo, OfferedAsAnAdapterPort)
{
    CPty pty;
    ASSERT_FALSE(pty.Path().empty());
    CSysfsFixture fx;
    BuildTypicalMachine(fx);

    // The demo source takes ownership of the sysfs source and adds the pty path on top of what it
    // reports.
    CDemoPortSource source(std::make_unique<CSysfsPortSource>(fx.RootString()), pty.Path());
    const Names adapters = source.ReadAdapterNames();
    ASSERT_FALSE(adapters.empty());
    // The demo port's adapter name comes after the system's names.
    EXPECT_EQ(adapters.back(), "Oxilume Demo Device (" + pty.Path() + ")");
    const auto present = source.ReadPresentPorts();
    ASSERT_TRUE(present.has_value());
    // The demo entry is appended last, with its own device string.
    EXPECT_EQ(present->back().strDevice, "OxilumeDemo");
    EXPECT_EQ(present->back().strPort, pty.Path());

    // "/dev/pts/N" sorts before every tty name.
    EXPECT_EQ(SortPortNames(DiscoverPorts(source)), (Names{pty.Path(), "rfcomm0", "ttyUSB0", kLong49}));

    // Also on a machine whose sysfs cannot be read.
    CDemoPortSource bare(std::make_unique<CSysfsPortSource>(fx.RootString() + "/missing"), pty.Path());
    // Even when the system list cannot be read at all, the demo port is still offered, here alone.
    EXPECT_EQ(DiscoverPorts(bare), Names{pty.Path()});
}

// A pty path that does not exist adds nothing; only the system ports are offered.
TEST(PortsDemo, GoneEmulatorIsNotOffered)
{
    CSysfsFixture fx;
    BuildTypicalMachine(fx);
    CDemoPortSource source(std::make_unique<CSysfsPortSource>(fx.RootString()), "/dev/pts/no-such-pty");
    EXPECT_EQ(DiscoverPorts(source), (Names{"rfcomm0", "ttyUSB0", kLong49}));
}

// The default source takes its root from the environment, and
// ListOfferedPorts uses it; demo mode puts the emulator's port after the
// system's.
TEST(PortsDemo, EnvironmentChoosesTreeAndDemoPort)
{
    CPty pty;
    ASSERT_FALSE(pty.Path().empty());
    CSysfsFixture fx;
    BuildTypicalMachine(fx);

    ::setenv("OXILUME_SYSFS", fx.RootString().c_str(), 1);
    {
        std::ostringstream out;
        // With no source given, ListOfferedPorts builds its own from the environment variable set
        // above.
        EXPECT_EQ(ListOfferedPorts(out), 0);
        EXPECT_EQ(out.str(), "  rfcomm0\n* ttyUSB0\n  " + kLong49 + "\n");
    }
    {
        CDemoPortSource demo(MakeSystemPortSource(), pty.Path());
        std::ostringstream out;
        EXPECT_EQ(ListOfferedPorts(out, demo), 0);
        // Four ports sort with /dev/pts/N first, and DefaultPortIndex(4) is 2, so ttyUSB0 is still
        // the one marked.
        EXPECT_EQ(out.str(), "  " + pty.Path() + "\n  rfcomm0\n* ttyUSB0\n  " + kLong49 + "\n");
    }
    ::setenv("OXILUME_SYSFS", (fx.RootString() + "/missing").c_str(), 1);
    {
        std::ostringstream out;
        // A missing tree prints nothing but still returns 0.
        EXPECT_EQ(ListOfferedPorts(out), 0);
        EXPECT_EQ(out.str(), "");
    }
    ::setenv("OXILUME_SYSFS", "", 1); // empty means the real /sys
    // An empty value falls back to /sys, just like an unset one; the unsetenv afterwards keeps the
    // variable from reaching later tests.
    EXPECT_EQ(CSysfsPortSource().Root(), "/sys");
    ::unsetenv("OXILUME_SYSFS");
    EXPECT_EQ(CSysfsPortSource().Root(), "/sys");
}
} // namespace
