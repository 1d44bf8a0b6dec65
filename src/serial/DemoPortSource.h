#pragma once

#include "PortSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The system's ports and, after them, the built-in emulator's
// pseudo-terminal, offered as if it were an adapter port: adapter name
// "Oxilume Demo Device (<path>)", device name "OxilumeDemo", port name the
// path itself. An emulator that has gone (its path no longer exists) is not
// offered; neither is a path longer than a port name may be.
class CDemoPortSource : public CPortSource
{
public:
    CDemoPortSource(std::unique_ptr<CPortSource> pSystem, std::string strDemoPort);

    std::vector<std::string> ReadAdapterNames() override;
    // The emulator's port is offered also when the system's list cannot be
    // read.
    std::optional<std::vector<SPresentPort>> ReadPresentPorts() override;

private:
    bool DemoPortUsable() const;

    std::unique_ptr<CPortSource> m_pSystem;
    std::string m_strDemoPort;
};
