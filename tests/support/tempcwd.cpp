/*
 * Files are written, read and listed by paths relative to the temporary directory.
 */
#include "support/tempcwd.h"

#include "support/sandbox.h"

namespace testsupport {

void TempCwd::write(const std::string &sRel, const std::string &sContent) const
{
    // Parent directories are made first: "a/b/c.xml" creates "a/b", while "c.xml" needs none.
    size_t uSlash = sRel.rfind('/');
    if (uSlash != std::string::npos)
        mkdirs(sRel.substr(0, uSlash));
    sandbox::writeFile(abs(sRel), sContent);
}

std::string TempCwd::read(const std::string &sRel) const
{
    return sandbox::readFile(abs(sRel));
}

std::map<std::string, std::string> TempCwd::files() const
{
    return sandbox::listTree(m_sPath);
}

}  // namespace testsupport
