// paramclient: the client of the configuration daemon paramd.
// Reads one value from the daemon's shared tree under its semaphore (never
// writing the segment) and asks its socket for values given on request.
// Operations return 0 or -1; the finders return a node or null.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    kParamGet = 0,
    kParamSet = 1,
    kParamApply = 2,
    kParamProject = 99,       // ftok project number of the daemon's objects
    kParamRequestMax = 8192,  // request text buffer, terminating zero included
    kParamMaxAliasHops = 16,  // longer alias chains count as a cycle
    kParamWaitSeconds = 2,    // limit of each wait on the daemon: semaphore, connect, send, reply
    // The finders look at most this many times the segment's size: a chain
    // of the most aliases through one flat list of keys takes about 4.
    kParamLookTimes = 8,
};

/// One request for the daemon's socket.
struct TParamRequest {
    int iCmd;
    char szObject[16];
    char szApplyText[128];
    const char *pszKey;
    int iArg1;
    int iArg2;
    int iArg3;
};

/// The first two words of the segment.
struct TParamHeader {
    uint32_t uBase;  // the address value of segment offset 0
    uint32_t uRoot;
};

/// One node of the tree; every link is an address value in the daemon's numbering.
struct TParamNode {
    uint32_t uWord0;
    uint32_t uName;
    uint32_t uValue;
    uint32_t uWord3;
    uint32_t uWord4;
    uint32_t uLink5;
    uint32_t uFirstChild;
    uint32_t uNext;
    uint32_t uParent;
};

/// An attached segment: its start in this process, its size in bytes, and
/// how much the finders may still look at in it. Each node visited counts
/// its size and each byte of a name or an alias read counts one; once the
/// allowance (kParamLookTimes times the size when attached) is spent,
/// every search of the segment fails, however its links loop.
struct TParamSegment {
    const void *pvStart;
    size_t uSize;
    size_t uLeft;
};

/// Reads the value of pszKey into the buffer; 0 when it fits with its terminating zero.
int paramGetValue(const char *pszKey, char *pszBuf, int iSize);
/// Sends one request to the daemon and reads its reply into the buffer (or prints it when null).
int paramRequest(const TParamRequest *ptReq, char *pszBuf, int iSize);
/// The node of a key below the root, or null; links leaving the segment end the search.
const TParamNode *paramFindNode(TParamSegment *ptSeg, const char *pszKey);
/// 1 when a sibling of the attribute (or the attribute itself) is named "getonce".
int paramHasGetOnce(TParamSegment *ptSeg, const TParamNode *ptAttr);
/// The "value" attribute that stands for a key, aliases followed, or null.
const TParamNode *paramFindValueNode(TParamSegment *ptSeg, const char *pszKey);
/// Copies the value text of a node into the buffer as strncpy does, reading
/// the segment once: the text's length when its end lies in the buffer,
/// iSize when it does not (the buffer then holds the first iSize bytes),
/// -1 when the text is not inside the segment (the buffer then holds zeros).
int paramCopyValue(const TParamSegment *ptSeg, const TParamNode *ptNode, char *pszBuf, int iSize);
