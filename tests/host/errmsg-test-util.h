/* What the status text tests share: the code list as plain text (generated
 * from the same source as the tables) and a printer call that collects its
 * output. */
#ifndef KELB_TESTS_ERRMSG_TEST_UTIL_H
#define KELB_TESTS_ERRMSG_TEST_UTIL_H

#include "common/status/errmsg.h"

#include <gtest/gtest.h>

#include <string>

namespace errmsgtest {

struct PLAINENTRY
{
    int         iValue;
    const char *pszName;
    const char *pszMsg;
};

inline const PLAINENTRY g_aPlain[] =
{
#include "status-table.inc"
};

inline size_t appendOutput(void *pvUser, const char *pach, size_t cch)
{
    if (pach)
        ((std::string *)pvUser)->append(pach, cch);
    return cch;
}

typedef size_t FNPRINTER(int rc, PFNRTFMTOUTPUT pfnOutput, void *pvUser, char *pszTmp);

/** What the printer writes for rc; its count must be the length written. */
inline std::string print(FNPRINTER *pfnPrinter, int rc)
{
    std::string str;
    char szTmp[RTERR_SCRATCH_SIZE];
    size_t const cch = pfnPrinter(rc, appendOutput, &str, szTmp);
    EXPECT_EQ(cch, str.size());
    return str;
}

} /* namespace errmsgtest */

#endif
