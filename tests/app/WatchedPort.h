/*
 * Wraps a real serial port for tests. Each port is put inside a CStrictPort that records rule
 * breaches into a record shared by every port. This layer counts opens and closes and can make a
 * set number of writes fail. One CCounters can serve several ports and threads, which is why its
 * members are atomic.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../link/StrictPort.h"

#include "serial/SerialPort.h"

// A real port that counts its closes and can refuse its next writes, so
// that tests see "closed exactly once" and provoke "TX error".
class CWatchedPort : public CSerialPort
{
public:
    struct CCounters
    {
        std::atomic<int> m_nCloses{0};
        std::atomic<int> m_nFailWrites{0};
        std::atomic<int> m_nOpens{0};
        // Breaches of the port's rules (see CStrictPort), over every port.
        std::shared_ptr<CStrictPort::CRecord> m_pRules = std::make_shared<CStrictPort::CRecord>();
        std::vector<std::string> Breaches() const { return m_pRules->Breaches(); }
    };

    CWatchedPort(std::unique_ptr<CSerialPort> pReal, CCounters& counters)
        : m_pInner(std::make_unique<CStrictPort>(std::move(pReal), counters.m_pRules)), m_counters(counters)
    {
        // Each wrapper that is constructed counts as one open.
        ++m_counters.m_nOpens;
    }

    bool SetupQueues() override { return m_pInner->SetupQueues(); }
    bool ApplyLineSettings() override { return m_pInner->ApplyLineSettings(); }
    bool SetWorkerTimeouts() override { return m_pInner->SetWorkerTimeouts(); }
    int Read(std::uint8_t* pBuffer, int nMax) override { return m_pInner->Read(pBuffer, nMax); }
    bool WriteByte(std::uint8_t byValue) override
    {
        // The compare-exchange takes one failure off the budget atomically, so with a budget of 1
        // exactly one write fails even when two threads write at once. A failed exchange reloads
        // nFail and tries again, and a budget of 0 falls straight through to the real write.
        int nFail = m_counters.m_nFailWrites.load();
        while (nFail > 0)
            if (m_counters.m_nFailWrites.compare_exchange_weak(nFail, nFail - 1))
                return false;
        return m_pInner->WriteByte(byValue);
    }
    void WaitReadable(int nMillis) override { m_pInner->WaitReadable(nMillis); }
    void PurgeReceive() override { m_pInner->PurgeReceive(); }
    void Close() override
    {
        // Every call to Close is counted, repeated ones included, so that a test can check for
        // exactly one close.
        ++m_counters.m_nCloses;
        m_pInner->Close();
    }
    bool IsOpen() const override { return m_pInner->IsOpen(); }
    bool HasHungUp() const override { return m_pInner->HasHungUp(); }

private:
    std::unique_ptr<CSerialPort> m_pInner;
    CCounters& m_counters;
};
