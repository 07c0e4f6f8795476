/* The names-only status table, linked ahead of the runtime as the launcher
 * links it: every code keeps its name, the option parser's codes keep their
 * messages, and every other code gives its name as its message. */
#include "errmsg-test-util.h"

#include <tulo/err.h>

#include <gtest/gtest.h>

#include <string>

using namespace errmsgtest;

TEST(ErrMsgNames, NamesAndTheParsersMessages)
{
    unsigned cKept = 0;
    for (const PLAINENTRY &Entry : g_aPlain)
    {
        SCOPED_TRACE(Entry.pszName);
        bool const fParser = std::string(Entry.pszName).find("_GETOPT_") != std::string::npos;
        cKept += fParser;
        EXPECT_EQ(print(rtErrFormatDefine, Entry.iValue), Entry.pszName);
        EXPECT_EQ(print(rtErrFormatMessage, Entry.iValue), fParser ? Entry.pszMsg : Entry.pszName);
    }
    EXPECT_GE(cKept, 5u) << "the option parser's codes";
    /* What the parser's error report shows for a missing value. */
    EXPECT_NE(print(rtErrFormatMessage, VERR_GETOPT_REQUIRED_ARGUMENT_MISSING), "VERR_GETOPT_REQUIRED_ARGUMENT_MISSING");
}
