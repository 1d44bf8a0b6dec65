#pragma once

// poll() for the Windows build of oxilume-cli, found before any system
// header by this folder's place on the include path. Only CCliOutput uses
// it, to wait for room in standard output. Windows has no such wait for
// pipes and files: the answer is always "writable", and a write to a reader
// that stalls blocks inside the writer thread, which the output is built to
// leave behind (Finish's grace runs out and the tool ends without it).

#include <io.h>

#ifndef POLLOUT
#define POLLIN 0x0001
#define POLLOUT 0x0004
#define POLLERR 0x0008
#define POLLHUP 0x0010
#define POLLNVAL 0x0020

struct pollfd
{
    int fd;
    short events;
    short revents;
};
#endif

inline int poll(pollfd* pFds, unsigned long nFds, int /*nMillis*/)
{
    for (unsigned long i = 0; i < nFds; ++i)
        pFds[i].revents = static_cast<short>(pFds[i].events & POLLOUT);
    return static_cast<int>(nFds);
}
