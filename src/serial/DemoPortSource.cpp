/*
 * Wraps a system port source and appends the emulator's port to both of its lists, but only while
 * the demo path is non-empty, no longer than a port name may be, and found by stat. A null system
 * source leaves only the emulator's entries.
 */
#include "DemoPortSource.h"

#include "PortDiscovery.h"

#include <sys/stat.h>

CDemoPortSource::CDemoPortSource(std::unique_ptr<CPortSource> pSystem, std::string strDemoPort)
    : m_pSystem(std::move(pSystem)), m_strDemoPort(std::move(strDemoPort))
{
}

bool CDemoPortSource::DemoPortUsable() const
{
    if (m_strDemoPort.empty() || m_strDemoPort.size() > kMaxPortNameLength)
        return false;
    struct stat st;
    return ::stat(m_strDemoPort.c_str(), &st) == 0;
}

std::vector<std::string> CDemoPortSource::ReadAdapterNames()
{
    std::vector<std::string> names;
    if (m_pSystem)
        names = m_pSystem->ReadAdapterNames();
    if (DemoPortUsable())
        names.push_back("Oxilume Demo Device (" + m_strDemoPort + ")");
    return names;
}

std::optional<std::vector<SPresentPort>> CDemoPortSource::ReadPresentPorts()
{
    auto ports = m_pSystem ? m_pSystem->ReadPresentPorts() : std::nullopt;
    if (!DemoPortUsable())
        return ports;
    // When the system list could not be read, an empty list is created first.
    if (!ports)
        ports.emplace();
    ports->push_back(SPresentPort{"OxilumeDemo", m_strDemoPort});
    return ports;
}
