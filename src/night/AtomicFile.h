#pragma once
// Writes a file whole or not at all: the bytes go to a temporary file beside
// the target, which replaces the target only once everything is on disk.

#include <functional>
#include <string>

class CAtomicFile
{
public:
    // strError tells why on false; the target is then untouched.
    static bool Write(const std::string& strPath, const std::string& strData, std::string& strError);

    // For writers that need a path of their own (EDFlib): fnWrite writes the
    // temporary path and returns false with a reason on failure.
    static bool WriteVia(const std::string& strPath,
                         const std::function<bool(const std::string& strTemp, std::string& strError)>& fnWrite,
                         std::string& strError);
};
