#pragma once

// A real port that keeps the rules of who may use it and when, and notes
// every breach instead of letting it pass silently:
// - nothing is done with a port after its Close, and it is closed once;
// - reads, waits and the worker's time-outs come from the worker's thread;
// - the owner's thread closes the port only once the worker is done with it
//   (the worker's last act is its purge, or its own close after giving up).
// Writing the stop byte from the owner's thread is allowed at any time.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/SerialPort.h"

class CStrictPort : public CSerialPort
{
public:
    struct CRecord
    {
        std::mutex m_mutex;
        std::vector<std::string> m_vecBreaches;
        std::atomic<int> m_nCloses{0};

        void Breach(const std::string& strWhat)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecBreaches.push_back(strWhat);
        }
        std::vector<std::string> Breaches()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_vecBreaches;
        }
    };

    CStrictPort(std::unique_ptr<CSerialPort> pInner, std::shared_ptr<CRecord> pRecord)
        : m_pInner(std::move(pInner)), m_pRecord(std::move(pRecord)), m_idOwner(std::this_thread::get_id())
    {
    }
    ~CStrictPort() override
    {
        if (m_pRecord->m_nCloses.load() == 0)
            m_pRecord->Breach("destroyed without a close");
    }

    bool SetupQueues() override
    {
        Use("SetupQueues", EWho::Owner);
        return m_pInner->SetupQueues();
    }
    bool ApplyLineSettings() override
    {
        Use("ApplyLineSettings", EWho::Owner);
        return m_pInner->ApplyLineSettings();
    }
    bool SetWorkerTimeouts() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idWorker = std::this_thread::get_id();
            m_bWorkerActive = true;
        }
        Use("SetWorkerTimeouts", EWho::Worker);
        return m_pInner->SetWorkerTimeouts();
    }
    int Read(std::uint8_t* pBuffer, int nMax) override
    {
        Use("Read", EWho::Worker);
        return m_pInner->Read(pBuffer, nMax);
    }
    bool WriteByte(std::uint8_t byValue) override
    {
        Use("WriteByte", EWho::Anyone);
        return m_pInner->WriteByte(byValue);
    }
    void WaitReadable(int nMillis) override
    {
        Use("WaitReadable", EWho::Worker);
        m_pInner->WaitReadable(nMillis);
    }
    void PurgeReceive() override
    {
        Use("PurgeReceive", EWho::Anyone);
        m_pInner->PurgeReceive();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() == m_idWorker)
            m_bWorkerActive = false;  // the worker's last act
    }
    void Close() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool bWorker = std::this_thread::get_id() == m_idWorker;
            if (m_bClosed)
                m_pRecord->Breach("closed a second time");
            else if (!bWorker && m_bWorkerActive)
                m_pRecord->Breach("closed while the worker still used it");
            m_bClosed = true;
            if (bWorker)
                m_bWorkerActive = false;
        }
        ++m_pRecord->m_nCloses;
        m_pInner->Close();
    }
    bool IsOpen() const override { return m_pInner->IsOpen(); }
    bool HasHungUp() const override { return m_pInner->HasHungUp(); }

private:
    enum class EWho { Owner, Worker, Anyone };

    void Use(const char* pszWhat, EWho eWho)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::thread::id idHere = std::this_thread::get_id();
        if (m_bClosed)
            m_pRecord->Breach(std::string(pszWhat) + " after Close");
        if (eWho == EWho::Owner && idHere != m_idOwner)
            m_pRecord->Breach(std::string(pszWhat) + " from a thread other than the opener's");
        if (eWho == EWho::Worker && idHere != m_idWorker)
            m_pRecord->Breach(std::string(pszWhat) + " from a thread other than the worker's");
    }

    std::unique_ptr<CSerialPort> m_pInner;
    std::shared_ptr<CRecord> m_pRecord;
    const std::thread::id m_idOwner;
    std::mutex m_mutex;
    std::thread::id m_idWorker;
    bool m_bWorkerActive = false;
    bool m_bClosed = false;
};
