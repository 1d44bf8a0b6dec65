#pragma once

#include "link/LinkEvents.h"
#include "link/LinkInfo.h"

// The link worker's entry: runs the reader loop on the port and view of the
// link block until a pass ends with m_bStopped set. Returns 0. pEvents, when
// given, hears on this thread how downloads end and when the link gives up.
int LinkThreadProc(CLinkInfo* pLink, CLinkEvents* pEvents = nullptr);
