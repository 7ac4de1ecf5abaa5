// What the generators of the jobs share: item names, leaves a reader may
// meet more than once, and the readers' number rule. Each job's generator
// lives in a file of its own; jobGenerators() lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/hostile_jobs.h"

namespace hostile {

/// An item element's name: mostly "i<id>" (characters after the number do
/// not count), sometimes a name the reader does not take for an item
/// (*pbItem false).
std::string itemName(Rng &r, int iId, bool *pbItem);
/// "<tag>", the parts in random order with white space between them, "</tag>".
std::string shuffledElement(Rng &r, const std::string &sTag, std::vector<std::string> asParts);

/// A text leaf the reader may meet more than once: the last non-empty text
/// counts (an element without text leaves the field as it was).
struct Leaf {
    std::string sValue;
};

/// A leaf written as the reader meets it, sometimes after an earlier decoy
/// of the same name; fnTake sees every text the reader stores, in order.
void addLeaf(Rng &r, std::vector<std::string> &asParts, const std::string &sName, const std::string &sValue,
             int iOmitPercent, const std::function<void(const std::string &)> &fnTake);
/// The same, the texts stored into tLeaf.
void addLeaf(Rng &r, std::vector<std::string> &asParts, Leaf &tLeaf, const std::string &sName,
             const std::string &sValue, int iOmitPercent);

/// The reader's number: leading white space, a sign, digits; saturating.
int textNumber(const std::string &s);
/// A number field's text: small, negative, padded, too long, trailing letters or hostile.
std::string numberText(Rng &r);

/// A case of the job sName run with asOptions, at iTaskOrder among the task
/// writers (-1: it writes no task file), its task at pszDefaultTask (empty:
/// written only with -o); the rest as a configuration without input leaves it.
JobCase jobCase(const char *pszName, std::vector<std::string> asOptions, int iTaskOrder, const char *pszDefaultTask);

JobCase generateEvent(Rng &r);
JobCase generateRecording(Rng &r);
JobCase generateServer(Rng &r);
JobCase generateProfile(Rng &r);
JobCase generateDayNight(Rng &r);

}  // namespace hostile
