#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <windows.h>

#include "serial/SerialPort.h"

// A serial port on the Win32 communications interface: a synchronous handle
// from CreateFileA, set up by SetupComm, GetCommState, BuildCommDCBA and
// SetCommState, read under time-outs that make ReadFile return at once.
//
// Threads: as CPosixSerialPort. Calls that use the handle hold a shared lock;
// Close holds it alone, so a handle value is never used after CloseHandle
// (Windows hands the same value out again). Close also sets an event that
// cuts a pending WaitReadable short.
class CWin32SerialPort final : public CSerialPort
{
public:
    // "\\.\" + strPortName, for every name: COM10 and above need the prefix,
    // and COM1 opens through it just as well.
    static std::string DevicePath(const std::string& strPortName);

    // CreateFileA on DevicePath(strPortName): read and write, no sharing,
    // synchronous. Null when the port does not exist or another program
    // holds it.
    static std::unique_ptr<CWin32SerialPort> Open(const std::string& strPortName);

    ~CWin32SerialPort() override;
    CWin32SerialPort(const CWin32SerialPort&) = delete;
    CWin32SerialPort& operator=(const CWin32SerialPort&) = delete;

    // SetupComm: input 32768, output 1024.
    bool SetupQueues() override;
    // GetCommState, BuildCommDCBA("baud=115200 parity=N data=8 stop=1"),
    // fBinary 1, RTS_CONTROL_DISABLE, no flow control, SetCommState. The
    // first two results are not looked at; the result is SetCommState's.
    bool ApplyLineSettings() override;
    // SetCommTimeouts: reads return at once, a one-byte write gives up after
    // 5 + 50 ms.
    bool SetWorkerTimeouts() override;
    int Read(std::uint8_t* pBuffer, int nMax) override;
    bool WriteByte(std::uint8_t byValue) override;
    void WaitReadable(int nMillis) override;
    void PurgeReceive() override;
    void Close() override;
    bool IsOpen() const override;

    // The open handle (INVALID_HANDLE_VALUE once closed), for a look at the
    // driver's state; the port keeps owning it.
    HANDLE Handle() const { return m_hComm; }

    // The bytes received and not read yet (ClearCommError), or -1 when the
    // port is closed or the call fails.
    int QueuedBytes() const;

    static constexpr DWORD kInputQueue = 32768;
    static constexpr DWORD kOutputQueue = 1024;
    static const char* const kLineSettings;  // "baud=115200 parity=N data=8 stop=1"
    static const COMMTIMEOUTS kWorkerTimeouts;

private:
    CWin32SerialPort(HANDLE hComm, HANDLE hWake);

    mutable std::shared_mutex m_lockPort;
    HANDLE m_hComm;
    // Manual-reset event that Close sets; WaitReadable sleeps on it.
    HANDLE m_hWake;
    std::mutex m_lockClose;
    std::atomic<bool> m_bClosing{false};
};
