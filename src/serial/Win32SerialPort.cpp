#include "serial/Win32SerialPort.h"

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

// How often WaitReadable looks at the input queue. A synchronous handle has
// no wait with a bound (WaitCommEvent would block every other call on the
// handle until a byte came), so the wait sleeps in short steps instead of
// spinning on ReadFile.
constexpr DWORD kQueuePollMillis = 1;
}  // namespace

const char* const CWin32SerialPort::kLineSettings = "baud=115200 parity=N data=8 stop=1";

// ReadIntervalTimeout MAXDWORD with both read totals 0: a read returns at
// once with what has arrived. A write may take 5 ms a byte plus 50 ms.
const COMMTIMEOUTS CWin32SerialPort::kWorkerTimeouts = {MAXDWORD, 0, 0, 5, 50};

std::string CWin32SerialPort::DevicePath(const std::string& strPortName)
{
    return "\\\\.\\" + strPortName;
}

std::unique_ptr<CSerialPort> OpenSerialPort(const std::string& strPortName)
{
    return CWin32SerialPort::Open(strPortName);
}

std::unique_ptr<CWin32SerialPort> CWin32SerialPort::Open(const std::string& strPortName)
{
    const std::string strPath = DevicePath(strPortName);
    const HANDLE hComm = ::CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (hComm == INVALID_HANDLE_VALUE)
        return nullptr;
    const HANDLE hWake = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (hWake == nullptr)
    {
        ::CloseHandle(hComm);
        return nullptr;
    }
    return std::unique_ptr<CWin32SerialPort>(new CWin32SerialPort(hComm, hWake));
}

CWin32SerialPort::CWin32SerialPort(HANDLE hComm, HANDLE hWake) : m_hComm(hComm), m_hWake(hWake)
{
}

CWin32SerialPort::~CWin32SerialPort()
{
    Close();
    if (m_hWake != nullptr)
        ::CloseHandle(m_hWake);
}

bool CWin32SerialPort::SetupQueues()
{
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return false;
    return ::SetupComm(m_hComm, kInputQueue, kOutputQueue) != FALSE;
}

bool CWin32SerialPort::ApplyLineSettings()
{
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return false;
    // The driver's current settings are the base; the text sets speed and
    // framing and turns both kinds of flow control off. DTR stays as the
    // driver and BuildCommDCBA leave it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(m_hComm, &dcb);
    ::BuildCommDCBA(kLineSettings, &dcb);
    dcb.fBinary = 1;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    // BuildCommDCBA turns flow control off on Windows itself; wine's keeps
    // what the driver held, and XON/XOFF left on by another program would
    // swallow 0x11 and 0x13. Clearing them here changes nothing on Windows.
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    return ::SetCommState(m_hComm, &dcb) != FALSE;
}

bool CWin32SerialPort::SetWorkerTimeouts()
{
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return false;
    COMMTIMEOUTS timeouts = kWorkerTimeouts;
    return ::SetCommTimeouts(m_hComm, &timeouts) != FALSE;
}

int CWin32SerialPort::Read(std::uint8_t* pBuffer, int nMax)
{
    if (pBuffer == nullptr || nMax < 0)
        return -1;
    if (nMax == 0)
        return 0;
    if (m_bClosing.load())
        return -1;
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return -1;
    DWORD nRead = 0;
    if (!::ReadFile(m_hComm, pBuffer, static_cast<DWORD>(nMax), &nRead, nullptr))
        return -1;
    return static_cast<int>(nRead);
}

bool CWin32SerialPort::WriteByte(std::uint8_t byValue)
{
    if (m_bClosing.load())
        return false;
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return false;
    // A serial write that runs into its time-out still returns TRUE, with
    // nothing written; that byte did not go out, so it is a failure here.
    DWORD nWritten = 0;
    return ::WriteFile(m_hComm, &byValue, 1, &nWritten, nullptr) != FALSE && nWritten == 1;
}

int CWin32SerialPort::QueuedBytes() const
{
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return -1;
    DWORD nErrors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(m_hComm, &nErrors, &stat))
        return -1;
    return static_cast<int>(stat.cbInQue);
}

void CWin32SerialPort::WaitReadable(int nMillis)
{
    if (nMillis < 0)
        nMillis = 0;
    const Clock::time_point tDeadline = Clock::now() + std::chrono::milliseconds(nMillis);
    // A port closed before the call can never become readable: the caller
    // gets its whole bound, so a loop around this never spins.
    bool bSleepOut = m_bClosing.load();
    while (!bSleepOut)
    {
        const int nQueued = QueuedBytes();
        if (m_bClosing.load())
            return;  // Close came during the wait: let the caller see it now
        if (nQueued > 0)
            return;
        if (nQueued < 0)
            bSleepOut = true;  // nothing can be learnt from the port
        if (Clock::now() >= tDeadline)
            return;
        if (::WaitForSingleObject(m_hWake, kQueuePollMillis) == WAIT_OBJECT_0)
            return;
    }
    const auto tLeft = tDeadline - Clock::now();
    if (tLeft > Clock::duration::zero())
        ::Sleep(static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(tLeft + std::chrono::microseconds(999)).count()));
}

void CWin32SerialPort::PurgeReceive()
{
    if (m_bClosing.load())
        return;
    std::shared_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm != INVALID_HANDLE_VALUE)
        ::PurgeComm(m_hComm, PURGE_RXCLEAR);
}

void CWin32SerialPort::Close()
{
    std::lock_guard<std::mutex> guard(m_lockClose);
    m_bClosing.store(true);
    if (m_hWake != nullptr)
        ::SetEvent(m_hWake);

    std::unique_lock<std::shared_mutex> lock(m_lockPort);
    if (m_hComm == INVALID_HANDLE_VALUE)
        return;
    ::CloseHandle(m_hComm);
    m_hComm = INVALID_HANDLE_VALUE;
    // WaitReadable reads m_hWake without the lock, so the event lives as long
    // as the object does; only the port is released here.
}

bool CWin32SerialPort::IsOpen() const
{
    return !m_bClosing.load();
}
