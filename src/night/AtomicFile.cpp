/*
 * Writes a file whole or not at all: the bytes go into a temporary file made beside the target,
 * which is flushed to disk and then renamed over the target. Write fills the temporary through the
 * descriptor mkstemp returned. WriteVia closes that descriptor, lets a callback write the path,
 * then reopens the file to flush it. On any failure the temporary is unlinked and strError names
 * the step together with the system's reason taken from errno.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// Reads errno when called, so it must run straight after the failing call, before anything else
// can change errno.
std::string Reason(const std::string& strWhat, const std::string& strPath)
{
    return strWhat + " " + strPath + ": " + std::strerror(errno);
}

// A fresh, empty temporary file in the target's folder.
bool MakeTemp(const std::string& strPath, std::string& strTemp, int& nFd, std::string& strError)
{
    // mkstemp replaces the six X's in place and creates the file exclusively, so two writers of
    // one target get different temporaries; staying in the target's folder keeps the later rename
    // on one file system.
    std::string strTemplate = strPath + ".tmp-XXXXXX";
    nFd = mkstemp(strTemplate.data());
    if (nFd < 0)
    {
        strError = Reason("cannot create a file beside", strPath);
        return false;
    }
    strTemp = strTemplate;
    return true;
}

bool SyncFile(const std::string& strTemp, std::string& strError)
{
    const int nFd = ::open(strTemp.c_str(), O_RDONLY);
    if (nFd < 0 || ::fsync(nFd) != 0)
    {
        strError = Reason("cannot flush", strTemp);
        if (nFd >= 0)
            ::close(nFd);
        return false;
    }
    ::close(nFd);
    return true;
}

bool Commit(const std::string& strTemp, const std::string& strPath, std::string& strError)
{
    // mkstemp gives 0600; a report is an ordinary user file.
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    ::chmod(strTemp.c_str(), 0666 & ~nMask);
    if (::rename(strTemp.c_str(), strPath.c_str()) != 0)
    {
        strError = Reason("cannot write", strPath);
        ::unlink(strTemp.c_str());
        return false;
    }
    return true;
}
}  // namespace

bool CAtomicFile::Write(const std::string& strPath, const std::string& strData, std::string& strError)
{
    std::string strTemp;
    int nFd = -1;
    if (!MakeTemp(strPath, strTemp, nFd, strError))
        return false;
    std::size_t nDone = 0;
    while (nDone < strData.size())
    {
        const ssize_t n = ::write(nFd, strData.data() + nDone, strData.size() - nDone);
        // A write interrupted by a signal is retried; a short write just loops on from nDone.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes also fails, so the loop cannot spin without progress.
        if (n <= 0)
        {
            strError = Reason("cannot write", strPath);
            ::close(nFd);
            ::unlink(strTemp.c_str());
            return false;
        }
        nDone += static_cast<std::size_t>(n);
    }
    // The data is on disk before the rename, so the target's name never points at a file whose
    // bytes were lost.
    if (::fsync(nFd) != 0 || ::close(nFd) != 0)
    {
        strError = Reason("cannot write", strPath);
        ::unlink(strTemp.c_str());
        return false;
    }
    return Commit(strTemp, strPath, strError);
}

bool CAtomicFile::WriteVia(
    const std::string& strPath,
    const std::function<bool(const std::string& strTemp, std::string& strError)>& fnWrite,
    std::string& strError)
{
    std::string strTemp;
    int nFd = -1;
    if (!MakeTemp(strPath, strTemp, nFd, strError))
        return false;
    ::close(nFd);
    if (!fnWrite(strTemp, strError) || !SyncFile(strTemp, strError))
    {
        ::unlink(strTemp.c_str());
        return false;
    }
    return Commit(strTemp, strPath, strError);
}
