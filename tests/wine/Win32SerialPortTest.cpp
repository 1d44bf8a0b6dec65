// The Win32 serial port on a real COM port under wine: a pseudo-terminal that
// oxilume_wine_pty_peer maps into the prefix and plays the far end on. The
// peer answers every byte with its complement. The port's name comes in
// OXILUME_TEST_PORT (a two-digit COM number, on purpose).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "serial/Win32SerialPort.h"

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bounds for things that either happen soon or never: wide enough for a
// loaded machine, and a fault shows as the bound being hit.
constexpr auto kNever = 20s;

std::string TestPort()
{
    const char* psz = std::getenv("OXILUME_TEST_PORT");
    return psz ? psz : "";
}

std::uint8_t Answer(std::uint8_t by)
{
    return static_cast<std::uint8_t>(0xFF ^ by);
}

class Win32SerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strPort = TestPort();
        ASSERT_FALSE(m_strPort.empty()) << "run through oxilume_wine_pty_peer";
        m_pPort = CWin32SerialPort::Open(m_strPort);
        ASSERT_TRUE(m_pPort) << m_strPort;
        ASSERT_TRUE(m_pPort->SetupQueues());
        ASSERT_TRUE(m_pPort->ApplyLineSettings());
        ASSERT_TRUE(m_pPort->SetWorkerTimeouts());
        // Answers left over from an earlier test that failed.
        m_pPort->PurgeReceive();
    }

    // Reads until nCount bytes have come or the bound passed.
    std::vector<std::uint8_t> ReadBytes(CWin32SerialPort& port, std::size_t nCount)
    {
        std::vector<std::uint8_t> vec;
        const auto tUntil = Clock::now() + kNever;
        while (vec.size() < nCount && Clock::now() < tUntil)
        {
            std::uint8_t aby[200];
            const int n = port.Read(aby, 200);
            if (n > 0)
                vec.insert(vec.end(), aby, aby + n);
            else
                port.WaitReadable(20);
        }
        return vec;
    }

    bool WaitQueued(int nCount)
    {
        const auto tUntil = Clock::now() + kNever;
        while (m_pPort->QueuedBytes() < nCount && Clock::now() < tUntil)
            std::this_thread::sleep_for(5ms);
        return m_pPort->QueuedBytes() == nCount;
    }

    std::string m_strPort;
    std::unique_ptr<CWin32SerialPort> m_pPort;
};

TEST(Win32SerialPortPath, EveryNameGetsTheDevicePrefix)
{
    EXPECT_EQ(CWin32SerialPort::DevicePath("COM1"), "\\\\.\\COM1");
    EXPECT_EQ(CWin32SerialPort::DevicePath("COM17"), "\\\\.\\COM17");
}

TEST(Win32SerialPortPath, NameThatIsNoPortFailsToOpen)
{
    for (const char* pszName : {"COM199", "NOSUCHPORT"})
        EXPECT_FALSE(CWin32SerialPort::Open(pszName)) << pszName;
}

// Whatever another program left in the driver, the port ends up at 115200
// 8N1, binary, without flow control; the time-outs are the worker's.
TEST_F(Win32SerialPortTest, SettingsOverrideWhatTheDriverHeld)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(m_pPort->Handle(), &dcb));
    dcb.BaudRate = 9600;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    SetCommState(m_pPort->Handle(), &dcb);

    ASSERT_TRUE(m_pPort->ApplyLineSettings());
    DCB now{};
    now.DCBlength = sizeof now;
    ASSERT_TRUE(GetCommState(m_pPort->Handle(), &now));
    EXPECT_EQ(now.BaudRate, 115200u);
    EXPECT_EQ(now.ByteSize, 8);
    EXPECT_EQ(now.Parity, NOPARITY);
    EXPECT_EQ(now.StopBits, ONESTOPBIT);
    EXPECT_EQ(now.fBinary, 1u);
    EXPECT_EQ(now.fOutX, 0u);
    EXPECT_EQ(now.fInX, 0u);
    EXPECT_EQ(now.fOutxCtsFlow, 0u);
    EXPECT_EQ(now.fOutxDsrFlow, 0u);
    // fRtsControl is not checked: wine reads the RTS line back from the
    // tty, and a pseudo-terminal has none, so it always reports it enabled.

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(m_pPort->Handle(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 5u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 50u);
}

// 0x00, XON, XOFF, CR, LF, 0x1A and 0xFD-0xFF among them: one-byte writes out,
// the answers in, nothing lost, added or translated either way.
TEST_F(Win32SerialPortTest, EveryByteValueCrossesBothWays)
{
    std::vector<std::uint8_t> vecExpected;
    for (int n = 0; n < 256; ++n)
    {
        ASSERT_TRUE(m_pPort->WriteByte(static_cast<std::uint8_t>(n))) << n;
        vecExpected.push_back(Answer(static_cast<std::uint8_t>(n)));
    }
    EXPECT_EQ(ReadBytes(*m_pPort, 256), vecExpected);
    std::uint8_t aby[200];
    EXPECT_EQ(m_pPort->Read(aby, 200), 0);
}

TEST_F(Win32SerialPortTest, ReadWithNothingReceivedReturnsAtOnce)
{
    std::uint8_t aby[200];
    auto result = std::async(std::launch::async, [&] { return m_pPort->Read(aby, 200); });
    ASSERT_EQ(result.wait_for(kNever), std::future_status::ready) << "ReadFile waited for data";
    EXPECT_EQ(result.get(), 0);
}

TEST_F(Win32SerialPortTest, WaitReadableWakesForAByteAndForClose)
{
    ASSERT_TRUE(m_pPort->WriteByte('a'));
    const auto tStart = Clock::now();
    m_pPort->WaitReadable(static_cast<int>(std::chrono::milliseconds(kNever * 3).count()));
    EXPECT_LT(Clock::now() - tStart, kNever);
    std::uint8_t aby[200];
    EXPECT_EQ(m_pPort->Read(aby, 200), 1);
    EXPECT_EQ(aby[0], Answer('a'));

    auto waiter = std::async(std::launch::async, [&] {
        m_pPort->WaitReadable(static_cast<int>(std::chrono::milliseconds(kNever * 3).count()));
    });
    std::this_thread::sleep_for(50ms);
    m_pPort->Close();
    EXPECT_EQ(waiter.wait_for(kNever), std::future_status::ready) << "Close left WaitReadable asleep";
}

TEST_F(Win32SerialPortTest, PurgeDropsWhatArrivedBefore)
{
    for (std::uint8_t by : {'1', '2', '3'})
        ASSERT_TRUE(m_pPort->WriteByte(by));
    ASSERT_TRUE(WaitQueued(3));
    m_pPort->PurgeReceive();
    EXPECT_EQ(m_pPort->QueuedBytes(), 0);

    ASSERT_TRUE(m_pPort->WriteByte('Z'));
    EXPECT_EQ(ReadBytes(*m_pPort, 1), std::vector<std::uint8_t>{Answer('Z')});
    std::this_thread::sleep_for(100ms);
    std::uint8_t aby[200];
    EXPECT_EQ(m_pPort->Read(aby, 200), 0);
}

TEST_F(Win32SerialPortTest, ClosedPortRefusesAndOpensAgain)
{
    m_pPort->Close();
    m_pPort->Close();  // once is enough; a second call changes nothing
    EXPECT_FALSE(m_pPort->IsOpen());
    std::uint8_t aby[200];
    EXPECT_EQ(m_pPort->Read(aby, 200), -1);
    EXPECT_FALSE(m_pPort->WriteByte('x'));
    m_pPort->PurgeReceive();

    for (int nRound = 0; nRound < 3; ++nRound)
    {
        auto pAgain = CWin32SerialPort::Open(m_strPort);
        ASSERT_TRUE(pAgain) << "round " << nRound;
        ASSERT_TRUE(pAgain->ApplyLineSettings());
        ASSERT_TRUE(pAgain->SetWorkerTimeouts());
        ASSERT_TRUE(pAgain->WriteByte(static_cast<std::uint8_t>(0x40 + nRound)));
        EXPECT_EQ(ReadBytes(*pAgain, 1), std::vector<std::uint8_t>{Answer(static_cast<std::uint8_t>(0x40 + nRound))});
        pAgain->Close();
    }
}

// The factory the link uses opens the same port through the same prefix.
TEST(Win32SerialPortFactory, OpenSerialPortIsTheWin32Port)
{
    const std::string strPort = TestPort();
    ASSERT_FALSE(strPort.empty());
    std::unique_ptr<CSerialPort> pPort = OpenSerialPort(strPort);
    ASSERT_TRUE(pPort);
    EXPECT_NE(dynamic_cast<CWin32SerialPort*>(pPort.get()), nullptr);
    EXPECT_FALSE(OpenSerialPort(strPort + "9"));
}
}  // namespace
