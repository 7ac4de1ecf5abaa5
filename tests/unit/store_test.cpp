/*
 * Checks the configuration store from creation to teardown, along with the number set and the
 * memory limits that go with it. The StoreTest fixture gives each of its tests a new store, while
 * the IdSet tests work on a zeroed set of their own. Records are allocated with calloc and handed
 * to the store by an append call, after which teardown frees them; dump texts and blocks that were
 * never appended are freed by the test. Several tests compare the text dump, which shows content
 * and order of all four lists at once.
 */
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_dump.h"

namespace {

struct StoreTest : ::testing::Test {
    TConfigStore *ptStore = nullptr;
    // A failed assertion in SetUp keeps the test body from running, so no test works on a store
    // that was not created.
    void SetUp() override { ASSERT_EQ(createConfigStore(&ptStore), 0); }
    void TearDown() override
    {
        // The destroy test leaves the handle null, and a second destroy would only return -1.
        if (ptStore != nullptr)
            destroyConfigStore(&ptStore);
    }
};

TEST_F(StoreTest, NewStoreIsEmptyWithEmptySlots)
{
    EXPECT_EQ(ptStore->ptEventList, nullptr);
    EXPECT_EQ(ptStore->ptRecordingList, nullptr);
    EXPECT_EQ(ptStore->ptServerList, nullptr);
    EXPECT_EQ(ptStore->ptProfileList, nullptr);
    // Empty is marked by -1 and not by 0, because 0 is a number that a slot can hold and that
    // findMediaSlot finds.
    for (int i = 0; i < kMediaSlots; i++)
        EXPECT_EQ(ptStore->atMedia[i].iId, -1);
    EXPECT_EQ(storeMediaCount(ptStore), 0);
    char *psz = storeDumpText(ptStore);
    EXPECT_STREQ(psz, "");
    free(psz);
}

TEST_F(StoreTest, CreateRejectsNullHandle)
{
    EXPECT_EQ(createConfigStore(nullptr), -1);
}

TEST_F(StoreTest, DestroyClearsHandleAndSecondDestroyFails)
{
    ASSERT_EQ(destroyConfigStore(&ptStore), 0);
    EXPECT_EQ(ptStore, nullptr);
    EXPECT_EQ(destroyConfigStore(&ptStore), -1);
    EXPECT_EQ(destroyConfigStore(nullptr), -1);
}

// The result 6 is one past the last slot and means not found, so callers must check it before
// using it as an index. With 3 in slots 0 and 2 the lower slot is returned.
TEST_F(StoreTest, FindMediaSlot)
{
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, -1), 6) << "empty slots hold -1 but never match";
    ptStore->atMedia[0].iId = 3;
    ptStore->atMedia[1].iId = 101;
    ptStore->atMedia[2].iId = 3;
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, 3), 0);
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, 101), 1);
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, 4), 6);
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, -1), 6);
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, -5), 6);
    EXPECT_EQ(storeMediaCount(ptStore), 3);
    // Slots 3 and 4 get 0 and slot 5 repeats 101. The count is then 6, since it counts filled
    // slots and not different numbers.
    for (int i = 3; i < kMediaSlots; i++)
        ptStore->atMedia[i].iId = i == 5 ? 101 : 0;
    EXPECT_EQ(findMediaSlot(ptStore->atMedia, 0), 3);
    EXPECT_EQ(storeMediaCount(ptStore), 6);
}

TEST_F(StoreTest, AppendKeepsFileOrderAndTeardownFreesOwnedMemory)
{
    // The repeated 3 shows that appending neither sorts nor merges records.
    const int aiIds[] = {3, 1, 3};
    for (int iId : aiIds) {
        TEvent *ptEvent = (TEvent *)calloc(1, sizeof(TEvent));
        ptEvent->iId = iId;
        ptEvent->ptWindows = (TTriggerWindow *)calloc(2, sizeof(TTriggerWindow));
        ptEvent->atAction[0].pszValue = strdup("v");
        // Texts at index 4 of the actions and of their sources make teardown and dump go beyond
        // the first entries.
        ptEvent->atAction[4].atSource[4].pszValue = strdup("s");
        ptEvent->atDest[0].pszFolder = strdup("f");
        // The zero left by calloc would be a valid media number, so unused destinations need -1;
        // the dump then has no line for destinations 1 to 5.
        for (int k = 0; k < 6; k++)
            ptEvent->atDest[k].iMedia = -1;
        storeAppendEvent(ptStore, ptEvent);
        TRecording *ptRec = (TRecording *)calloc(1, sizeof(TRecording));
        ptRec->iId = iId;
        storeAppendRecording(ptStore, ptRec);
        storeAppendServer(ptStore, (TServer *)calloc(1, sizeof(TServer)));
        storeAppendProfile(ptStore, (TProfile *)calloc(1, sizeof(TProfile)));
    }
    char *psz = storeDumpText(ptStore);
    EXPECT_STREQ(psz,
                 "event id=3\n  window0 off\n  window1 off\n  dest0 folder=\"f\"\n"
                 "  action0 value=\"v\"\n  action4\n    source4 value=\"s\"\n"
                 "event id=1\n  window0 off\n  window1 off\n  dest0 folder=\"f\"\n"
                 "  action0 value=\"v\"\n  action4\n    source4 value=\"s\"\n"
                 "event id=3\n  window0 off\n  window1 off\n  dest0 folder=\"f\"\n"
                 "  action0 value=\"v\"\n  action4\n    source4 value=\"s\"\n"
                 "recording id=3\nrecording id=1\nrecording id=3\n"
                 "server id=0\nserver id=0\nserver id=0\n"
                 "profile\nprofile\nprofile\n");
    free(psz);
    // The sanitizer build checks that destroying frees every record and string.
}

TEST_F(StoreTest, DumpEscapesTexts)
{
    TServer *ptServer = (TServer *)calloc(1, sizeof(TServer));
    strcpy(ptServer->szName, "a\"b\\c\nd\x01\xe9");
    storeAppendServer(ptStore, ptServer);
    char *psz = storeDumpText(ptStore);
    // Quote and backslash get a backslash, the newline becomes \n, and the control byte and the
    // non-ASCII byte appear as \x with two hex digits.
    EXPECT_STREQ(psz, "server id=0 name=\"a\\\"b\\\\c\\nd\\x01\\xe9\"\n");
    free(psz);
}

}  // namespace

namespace {

// Numbers anywhere in the int range, negative ones and ones that share a
// slot of the table among them, each added twice, across several growths.
TEST(IdSet, EveryNumberOnceWhateverItsValue)
{
    std::vector<int> ai = {0, 1, -1, INT_MAX, INT_MIN, 16, 32, 1 << 20, -(1 << 20)};
    // The values run from -1000000 to 1930023 in steps of 977 and hit none of the nine listed
    // ones, so all 3009 are different and each first add must return 1.
    for (int i = 0; i < 3000; i++)
        ai.push_back(i * 977 - 1000000);
    TIdSet tSet = {};
    for (int iId : ai)
        EXPECT_EQ(idSetAdd(&tSet, iId, SIZE_MAX), 1) << iId;
    for (int iId : ai)
        EXPECT_EQ(idSetAdd(&tSet, iId, SIZE_MAX), 0) << iId;
    // With 3009 numbers there must be at least 6018 slots: the table is at most half full.
    EXPECT_EQ(tSet.uCount, ai.size());
    EXPECT_GE(tSet.uSlots, 2 * ai.size());
    idSetFree(&tSet);
    // A freed set can be used again like a new one, and then has to be freed again.
    EXPECT_EQ(idSetAdd(&tSet, 5, SIZE_MAX), 1);
    idSetFree(&tSet);
}

TEST(IdSet, NoRoomToGrowLeavesTheSetAsItWas)
{
    TIdSet tSet = {};
    ASSERT_EQ(idSetAdd(&tSet, 1, SIZE_MAX), 1);
    // The size after the first add becomes the limit, so the set can fill its present table but
    // not grow. iAdded starts at 1 to count that first number.
    size_t uBytes = idSetBytes(&tSet);
    int iAdded = 1;
    while (idSetAdd(&tSet, 100 + iAdded, uBytes) == 1)
        iAdded++;
    EXPECT_EQ(idSetBytes(&tSet), uBytes);
    EXPECT_EQ(tSet.uCount, (unsigned)iAdded);
    // A full set still answers 0 for a number it holds. The refused number gets -1 again, which
    // shows it was not stored, and twice the bytes is enough room for it.
    EXPECT_EQ(idSetAdd(&tSet, 1, uBytes), 0);
    EXPECT_EQ(idSetAdd(&tSet, 100 + iAdded, uBytes), -1);
    EXPECT_EQ(idSetAdd(&tSet, 100 + iAdded, 2 * uBytes), 1);
    idSetFree(&tSet);
}

// Each list fills its own share; a full list leaves the others their room,
// and text given back can be taken again.
TEST_F(StoreTest, EachListHasAShareOfItsOwn)
{
    const size_t uBlock = 1000;
    std::vector<void *> apvEvents;
    // The loop ends at the first null, which is how a list with no room left answers.
    while (void *pv = storeAlloc(ptStore, kListEvents, uBlock))
        apvEvents.push_back(pv);
    // The blocks need not fill the share exactly, so up to a tenth may be missing, but they may
    // never exceed it.
    EXPECT_GT(apvEvents.size() * uBlock, kEventShareMax * 9 / 10);
    EXPECT_LE(apvEvents.size() * uBlock, kEventShareMax);
    // Texts and claimed numbers draw on the same share as the blocks, so both fail once it is used
    // up.
    EXPECT_EQ(storeDupText(ptStore, kListEvents, "x", 1), nullptr);
    EXPECT_EQ(storeClaimId(ptStore, kListEvents, 1), -1);
    for (int iList : {kListRecordings, kListServers, kListProfiles}) {
        void *pv = storeAlloc(ptStore, iList, uBlock);
        EXPECT_NE(pv, nullptr) << iList;
        free(pv);
    }
    EXPECT_EQ(storeAlloc(ptStore, kListProfiles, kProfileShareMax + 1), nullptr);

    const std::string sText(4000, 't');
    // About 400 MB pass through this loop, but only one copy is held at a time because
    // storeFreeText returns its room before the next round.
    for (int i = 0; i < 100000; i++) {
        char *psz = storeDupText(ptStore, kListRecordings, sText.data(), (int)sText.size());
        ASSERT_NE(psz, nullptr) << i;
        EXPECT_EQ(psz, sText);
        storeFreeText(ptStore, kListRecordings, psz);
    }
    // These blocks were never linked into a record, so destroying the store would not free them.
    for (void *pv : apvEvents)
        free(pv);
}

}  // namespace
