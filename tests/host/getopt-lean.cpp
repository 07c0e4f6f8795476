/*
 * Tests of the option parser with the runtime's lean address conversion
 * (getopt-address-none.cpp) linked ahead of the runtime library, as the
 * launcher links it: texts, numbers and flags convert as always; a value of
 * an address kind (IPv4 address or network, MAC address, UUID) is refused as
 * malformed, even a well-formed one, and the parser goes on from there.
 */
#include <tulo/err.h>
#include <tulo/getopt.h>

#include "common/misc/getopt-internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const RTGETOPTDEF g_aDefs[] =
{
    { "--text", 't', RTGETOPT_VAL_STRING },
    { "--count", 'c', RTGETOPT_VAL_UINT32 },
    { "--flag", 'f', RTGETOPT_VAL_NOTHING },
    { "--ip", 'i', RTGETOPT_VAL_IPV4ADDR },
    { "--net", 'n', RTGETOPT_VAL_IPV4CIDR },
    { "--mac", 'm', RTGETOPT_VAL_MACADDR },
    { "--uuid", 'u', RTGETOPT_VAL_UUID },
};

struct STEP
{
    int         ch;
    std::string Text;   /**< the string value, for 't' */
    uint32_t    u32;    /**< the number, for 'c' */
};

std::vector<STEP> parse(std::vector<std::string> Args)
{
    std::vector<char *> Argv = { const_cast<char *>("prog") };
    for (std::string &Arg : Args)
        Argv.push_back(Arg.data());
    RTGETOPTSTATE State;
    EXPECT_EQ(RTGetOptInit(&State, (int)Argv.size(), Argv.data(), g_aDefs, RT_ELEMENTS(g_aDefs), 1, 0), VINF_SUCCESS);
    std::vector<STEP> Steps;
    RTGETOPTUNION Value;
    for (int ch; (ch = RTGetOpt(&State, &Value)) != 0 && Steps.size() < 20;)
        Steps.push_back({ ch, ch == 't' ? Value.psz : "", ch == 'c' ? Value.u32 : 0 });
    return Steps;
}

} /* namespace */

TEST(GetOptLean, TheLeanConversionIsLinked)
{
    RTGETOPTUNION Value;
    EXPECT_EQ(g_pfnRTGetOptConvertAddress(RTGETOPT_VAL_IPV4ADDR, "10.0.0.1", &Value), VERR_GETOPT_INVALID_ARGUMENT_FORMAT);
}

TEST(GetOptLean, TextsNumbersAndFlagsStay)
{
    std::vector<STEP> const Steps = parse({ "--text", "a b", "--count=42", "-f", "--text=x" });
    ASSERT_EQ(Steps.size(), 4u);
    EXPECT_EQ(Steps[0].ch, 't');
    EXPECT_EQ(Steps[0].Text, "a b");
    EXPECT_EQ(Steps[1].ch, 'c');
    EXPECT_EQ(Steps[1].u32, 42u);
    EXPECT_EQ(Steps[2].ch, 'f');
    EXPECT_EQ(Steps[3].ch, 't');
    EXPECT_EQ(Steps[3].Text, "x");
}

TEST(GetOptLean, AddressKindsAreRefused)
{
    struct { std::vector<std::string> Args; } const aCases[] =
    {
        { { "--ip", "10.0.0.1", "--text", "after" } },
        { { "--net", "10.0.0.0/8", "--text", "after" } },
        { { "--mac", "00:11:22:33:44:55", "--text", "after" } },
        { { "--uuid", "6d1e7f1c-5b0a-4c51-9a5f-2f4b1c8e0a01", "--text", "after" } },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Args[0]);
        std::vector<STEP> const Steps = parse(Case.Args);
        ASSERT_EQ(Steps.size(), 2u);
        EXPECT_EQ(Steps[0].ch, VERR_GETOPT_INVALID_ARGUMENT_FORMAT);
        EXPECT_EQ(Steps[1].ch, 't');
        EXPECT_EQ(Steps[1].Text, "after");
    }
}
