/*
 * Writes the pieces of XML that the job generators assemble and records what a reader is to keep
 * of them. addLeaf appends a leaf to a list of parts and passes its non-empty texts to a callback,
 * then shuffledElement joins such a list into one element. The generators take their expectations
 * from the recorded texts, not from the finished XML.
 */
#include "support/hostile_job_parts.h"

#include <string.h>

#include <utility>

namespace hostile {

JobCase jobCase(const char *pszName, std::vector<std::string> asOptions, int iTaskOrder, const char *pszDefaultTask)
{
    JobCase tCase;
    tCase.sName = pszName;
    tCase.asOptions = std::move(asOptions);
    tCase.iTaskOrder = iTaskOrder;
    tCase.sDefaultTask = pszDefaultTask;
    return tCase;
}

std::string itemName(Rng &r, int iId, bool *pbItem)
{
    *pbItem = !r.chance(8);
    if (!*pbItem)
        return r.pick({std::string("item"), std::string("x1"), std::string("i"), std::string("server1")});
    // Characters after the number do not count.
    return "i" + std::to_string(iId) + (r.chance(10) ? "x" : "");
}

std::string shuffledElement(Rng &r, const std::string &sTag, std::vector<std::string> asParts)
{
    shuffle(r, asParts);
    std::string s = "<" + sTag + ">";
    for (const std::string &sPart : asParts)
        s += between(r) + sPart;
    return s + "</" + sTag + ">";
}

void addLeaf(Rng &r, std::vector<std::string> &asParts, const std::string &sName, const std::string &sValue,
             int iOmitPercent, const std::function<void(const std::string &)> &fnTake)
{
    if (r.chance(iOmitPercent))
        return;
    // Decoy and leaf become one part, so a later shuffle cannot swap them and the order of the
    // fnTake calls stays the order in the document. An omitted leaf makes no call, which leaves
    // the earlier value standing.
    std::string sDecoy;
    if (r.chance(8)) {
        std::string sEarlier = hostileText(r);
        if (!sEarlier.empty())
            fnTake(sEarlier);
        sDecoy = element(r, sName, sEarlier) + between(r);
    }
    if (!sValue.empty())
        fnTake(sValue);
    asParts.push_back(sDecoy + element(r, sName, sValue));
}

void addLeaf(Rng &r, std::vector<std::string> &asParts, Leaf &tLeaf, const std::string &sName,
             const std::string &sValue, int iOmitPercent)
{
    addLeaf(r, asParts, sName, sValue, iOmitPercent, [&tLeaf](const std::string &s) { tLeaf.sValue = s; });
}

int textNumber(const std::string &s)
{
    size_t u = 0;
    while (u < s.size() && strchr(" \t\n\v\f\r", s[u]) != nullptr)
        u++;
    bool bNegative = u < s.size() && s[u] == '-';
    if (u < s.size() && (s[u] == '-' || s[u] == '+'))
        u++;
    long long ll = 0;
    // No digit is added once ll passes 2147483648, so it stays at or below 21474836489 and cannot
    // overflow. "99999999999" stops at 9999999999 and is then clamped to 2147483647.
    for (; u < s.size() && s[u] >= '0' && s[u] <= '9'; u++)
        if (ll <= 2147483648ll)
            ll = ll * 10 + (s[u] - '0');
    ll = bNegative ? -ll : ll;
    return ll > 2147483647ll ? 2147483647 : ll < -2147483648ll ? -2147483647 - 1 : (int)ll;
}

std::string numberText(Rng &r)
{
    return r.pick({std::to_string(r.below(6)), std::to_string(r.below(300) - 50), std::string(" 2"),
                   std::string("99999999999"), std::string("-1"), std::string("7abc"), hostileText(r)});
}

}  // namespace hostile
