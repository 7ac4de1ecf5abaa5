// Helpers of the event job's unit tests: a store with events and media slots
// set up by hand, and test names from case names.
#pragma once

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "findings/findings.h"
#include "store/store.h"
#include "support/storeread.h"

namespace eventtest {

struct Store {
    TConfigStore *pt = nullptr;
    Store() { createConfigStore(&pt); }
    ~Store() { destroyConfigStore(&pt); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    /// An enabled event with its destinations unset, appended to the list.
    TEvent *addEvent(int iId, const char *pszTrigger)
    {
        TEvent *ptEvent = (TEvent *)calloc(1, sizeof(TEvent));
        ptEvent->iId = iId;
        ptEvent->bEnable = 1;
        snprintf(ptEvent->szTrigger, sizeof(ptEvent->szTrigger), "%s", pszTrigger);
        for (TEventDest &tDest : ptEvent->atDest)
            tDest.iMedia = -1;
        storeAppendEvent(pt, ptEvent);
        return ptEvent;
    }

    /// Fills a media slot.
    void setMedia(int iSlot, int iId, int iType, int iSource, const char *pszPrefix)
    {
        TMedia &tMedia = pt->atMedia[iSlot];
        tMedia.iId = iId;
        tMedia.iType = iType;
        tMedia.bHasName = 1;
        tMedia.iSource = iSource;
        snprintf(tMedia.szPrefix, sizeof(tMedia.szPrefix), "%s", pszPrefix);
    }

    /// What a run does between the reads and the writes: the masks, then
    /// the event job's findings, which mark what the writers may use.
    void find(const char *pszTask = "/etc/conf.d/event/task/event_task.xml") { findEventJob(pt, pszTask); }

    std::string dump() const { return testsupport::dumpStore(pt); }
};

/// A test name from a case name: every other character than a letter or digit becomes '_'.
inline std::string testName(const char *pszCase)
{
    std::string s = pszCase;
    for (char &c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
}

}  // namespace eventtest
