// oxilume-cli --list-ports on a fixture machine: the same lines as
// ListOfferedPorts, and exit status 0 also when nothing is offered.

#include "ListPorts.h"
#include "SysfsFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace
{
// Runs the tool on the fixture's tree; returns its output and status.
std::string RunListPorts(const std::string& strSysfs, int& nStatus)
{
    // The variable is set for the tool alone through env, and both paths sit in single quotes so
    // names with blanks pass through the shell; OXILUME_CLI_PATH comes from the build.
    const std::string strCommand = "env OXILUME_SYSFS='" + strSysfs + "' '" +
                                   std::string(OXILUME_CLI_PATH) + "' --list-ports";
    std::string strOutput;
    // popen captures only the tool's standard output.
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (!pPipe)
    {
        nStatus = -1;
        return strOutput;
    }
    char buffer[512];
    size_t nRead;
    // Reads until end of stream, so all output is collected before pclose waits.
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0)
        strOutput.append(buffer, nRead);
    const int nWait = ::pclose(pPipe);
    // Gives the exit code only on a normal exit; death by a signal gives -1.
    nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    return strOutput;
}

TEST(PortsCli, ListPortsOnFixtureMachine)
{
    CSysfsFixture fx;
    fx.AddUsbSerial("ttyUSB0", "1-1", "067b", "2303", "pl2303");
    fx.AddUsbSerial("ttyUSB1", "1-2", "0403", "6001", "ftdi_sio");
    fx.AddUsbSerial("ttyUSB2", "1-3", "067b", "2303", "pl2303");
    fx.AddVirtual("rfcomm0");
    fx.AddVirtual("tty0");

    int nStatus = -1;
    // Sorted rfcomm0, ttyUSB0, ttyUSB2; three ports give index 1, so ttyUSB0 is marked.
    EXPECT_EQ(RunListPorts(fx.RootString(), nStatus), "  rfcomm0\n* ttyUSB0\n  ttyUSB2\n");
    EXPECT_EQ(nStatus, 0);
}

TEST(PortsCli, NothingOfferedPrintsNothing)
{
    CSysfsFixture fx;
    fx.AddUsbSerial("ttyUSB1", "1-2", "0403", "6001", "ftdi_sio");
    int nStatus = -1;
    // Only a port with no adapter name and no Bluetooth device: nothing is printed, and the status
    // is still 0, also for a missing tree.
    EXPECT_EQ(RunListPorts(fx.RootString(), nStatus), "");
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(RunListPorts(fx.RootString() + "/missing", nStatus), "");
    EXPECT_EQ(nStatus, 0);
}
} // namespace
