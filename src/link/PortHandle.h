#pragma once

#include <memory>

#include "link/LinkController.h"
#include "serial/SerialPort.h"

// A port handle that reads the one its link controller holds, so that the
// document's copy can never tell of a port that was closed meanwhile.
class CPortHandle
{
public:
    explicit CPortHandle(const std::unique_ptr<CLinkController>& pController) : m_pController(pController) {}
    CPortHandle(const CPortHandle&) = delete;
    CPortHandle& operator=(const CPortHandle&) = delete;

    operator HCOMM() const { return m_pController ? m_pController->Port() : nullptr; }

private:
    const std::unique_ptr<CLinkController>& m_pController;
};
