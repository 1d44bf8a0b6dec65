/*
 * Runs one link worker: the reader loop starts, passes repeat until one returns false, then End's
 * result is returned.
 */
#include "link/LinkThreadProc.h"

#include "link/ReaderLoop.h"

int LinkThreadProc(CLinkInfo* pLink, CLinkEvents* pEvents)
{
    CReaderLoop loop(*pLink, pEvents);
    if (loop.Start())
    {
        while (loop.RunPass())
        {
        }
    }
    return loop.End();
}
