#include "link/UiCallQueue.h"

#include <chrono>
#include <memory>

struct CUiCallQueue::CRequest
{
    std::function<void()> fnWork;
    bool bDone = false;
    bool bPosted = false;  // nobody waits: the drain deletes it
};

CUiCallQueue::CUiCallQueue(std::function<void()> pfnWake)
    : m_pfnWake(std::move(pfnWake)), m_idOwner(std::this_thread::get_id())
{
}

CUiCallQueue::~CUiCallQueue()
{
    // A request still queued here belongs to a worker that outlived its
    // owner; run it so that the worker is not left waiting for ever.
    Drain();
}

void CUiCallQueue::SetWake(std::function<void()> pfnWake)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pfnWake = std::move(pfnWake);
}

void CUiCallQueue::SetOwnerThread(std::thread::id idOwner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idOwner = idOwner;
}

bool CUiCallQueue::Enqueue(CRequest* pRequest)
{
    std::function<void()> fnWake;
    bool bOnOwner = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bOnOwner = std::this_thread::get_id() == m_idOwner;
        if (!bOnOwner)
            m_queue.push_back(pRequest);
        fnWake = m_pfnWake;
    }
    if (bOnOwner)
    {
        // Waiting here could never end. Keep the order with what the worker
        // queued before.
        Drain();
        pRequest->fnWork();
        return false;
    }
    m_cvQueued.notify_all();
    if (fnWake)
        fnWake();
    return true;
}

void CUiCallQueue::Call(std::function<void()> fnWork)
{
    CRequest request;
    request.fnWork = std::move(fnWork);
    if (!Enqueue(&request))
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cvDone.wait(lock, [&request] { return request.bDone; });
}

void CUiCallQueue::Post(std::function<void()> fnWork)
{
    auto pRequest = std::make_unique<CRequest>();
    pRequest->fnWork = std::move(fnWork);
    pRequest->bPosted = true;
    // Once queued, the drain that runs it deletes it.
    if (Enqueue(pRequest.get()))
        pRequest.release();
}

int CUiCallQueue::Drain()
{
    int nRan = 0;
    CRequest* pDone = nullptr;  // ran, its waiter not told yet
    for (;;)
    {
        CRequest* pRequest = nullptr;
        {
            // Marking the last request done and taking the next one share a
            // lock, and the waiter is woken after it is released: a worker
            // that wakes at once does not find the lock still held.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (pDone)
                pDone->bDone = true;
            if (!m_queue.empty())
            {
                pRequest = m_queue.front();
                m_queue.pop_front();
            }
        }
        if (pDone)
        {
            m_cvDone.notify_all();
            pDone = nullptr;
        }
        if (!pRequest)
            break;
        // The work runs unlocked: it may itself show a modal box whose event
        // loop drains this queue again.
        pRequest->fnWork();
        ++nRan;
        if (pRequest->bPosted)
            delete pRequest;
        else
            pDone = pRequest;
    }
    return nRan;
}

void CUiCallQueue::DrainWhile(const std::function<bool()>& fnStillWaiting, int nPollMillis)
{
    if (nPollMillis < 1)
        nPollMillis = 1;
    while (fnStillWaiting())
    {
        if (Drain() > 0)
            continue;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cvQueued.wait_for(lock, std::chrono::milliseconds(nPollMillis),
                            [this] { return !m_queue.empty(); });
    }
    Drain();
}

int CUiCallQueue::Pending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_queue.size());
}
