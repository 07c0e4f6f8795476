/* Tests of the launcher's hidden property values: the property text parser,
 * the hidden names, and the masking of every spelling of a value in the
 * texts the launcher writes and shows. */
#include "KelbStubSecrets.h"

#include <tulo/err.h>
#include <tulo/mem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Name and Raw are the bytes as they stand in the text, Raw with any quotes. Value is Raw with the
// quoting undone. For example, PASS="x""y" gives Raw "x""y" and Value x"y.
struct PROP
{
    std::string Name;
    std::string Raw;
    std::string Value;
    bool operator==(const PROP &Other) const
    {
        return Name == Other.Name && Raw == Other.Raw && Value == Other.Value;
    }
};

// Lets gtest print a property when a comparison fails.
std::ostream &operator<<(std::ostream &Out, const PROP &Prop)
{
    return Out << Prop.Name << " raw [" << Prop.Raw << "] value [" << Prop.Value << "]";
}

// StubNextMsiProp advances psz past each item it reads. Each name, raw value and unquoted value is
// collected in text order.
std::vector<PROP> parse(const std::string &Text)
{
    std::vector<PROP> Props;
    const char *psz = Text.c_str();
    STUB_MSI_PROP Prop;
    while (StubNextMsiProp(&psz, &Prop))
    {
        // Leaves room for the raw length plus a terminator. The checks below require the unquoted
        // length to be no more than the raw one.
        std::string Value(Prop.cchValue + 1, '\0');
        size_t const cch = StubMsiPropValue(&Prop, &Value[0]);
        EXPECT_LE(cch, Prop.cchValue);
        EXPECT_EQ(Value[cch], '\0');
        Value.resize(cch);
        Props.push_back({ std::string(Prop.pchName, Prop.cchName), std::string(Prop.pchValue, Prop.cchValue), Value });
        // Stops after 101 properties, so a parser that does not advance cannot loop for ever.
        if (Props.size() > 100)
            break;
    }
    // When StubNextMsiProp returns false, psz must sit on the terminator. Skipped items and
    // trailing blanks are therefore consumed too.
    EXPECT_EQ(*psz, '\0') << "the parser ends at the text's end";
    return Props;
}

TEST(KelbStubSecrets, PropertyTextParser)
{
    // Each row gives a text and every property it must yield, in order. Raw keeps the quotes as
    // spelt, while Value keeps one quote of each doubled pair: """" yields a single quote.
    struct { const char *pszText; std::vector<PROP> Props; } const s_aCases[] =
    {
        { "", {} },
        { "   \t ", {} },
        { "A=1", { { "A", "1", "1" } } },
        { "A=1 B=2", { { "A", "1", "1" }, { "B", "2", "2" } } },
        { "  A=1\t\tB=2\r\nC=3  ", { { "A", "1", "1" }, { "B", "2", "2" }, { "C", "3", "3" } } },
        { "PASS=\"a b\" X=y", { { "PASS", "\"a b\"", "a b" }, { "X", "y", "y" } } },
        { "PASS=\"x\"\"y\"", { { "PASS", "\"x\"\"y\"", "x\"y" } } },
        { "PASS=\"\"\"\"", { { "PASS", "\"\"\"\"", "\"" } } },
        { "A=a\"b c\"d E=f", { { "A", "a\"b c\"d", "ab cd" }, { "E", "f", "f" } } },
        { "A= B=2", { { "A", "", "" }, { "B", "2", "2" } } },
        { "A=\"\" B=2", { { "A", "\"\"", "" }, { "B", "2", "2" } } },
        { "A=x=y", { { "A", "x=y", "x=y" } } },
        /* Items that are no property are passed over, quotes and all. */
        { "/switch A=1", { { "A", "1", "1" } } },
        { "=x A=1", { { "A", "1", "1" } } },
        { "\"B=2 C=3\" A=1", { { "A", "1", "1" } } },
        { "word \"quoted = text\" A=1", { { "A", "1", "1" } } },
        /* A quote left open runs to the end. */
        { "A=\"open B=2", { { "A", "\"open B=2", "open B=2" } } },
        { "REINSTALLMODE=vomus REINSTALL=ALL MSIINSTALLPERUSER=\"\"",
          { { "REINSTALLMODE", "vomus", "vomus" }, { "REINSTALL", "ALL", "ALL" }, { "MSIINSTALLPERUSER", "\"\"", "" } } },
        { "J\xc3\xb6rg=\"\xe6\x97\xa5 \xf0\x9f\x98\x80\"", { { "J\xc3\xb6rg", "\"\xe6\x97\xa5 \xf0\x9f\x98\x80\"",
                                                              "\xe6\x97\xa5 \xf0\x9f\x98\x80" } } },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszText);
        EXPECT_EQ(parse(Case.pszText), Case.Props);
    }
}

TEST(KelbStubSecrets, FindProperty)
{
    // Rows that find the name give the raw value of its last occurrence outside any quoted value.
    // Rows that miss expect the prefilled value to survive.
    struct { const char *pszText; const char *pszName; bool fFound; const char *pszRaw; } const s_aCases[] =
    {
        { "ALLUSERS=1", "ALLUSERS", true, "1" },
        { "ALLUSERS=1 X=2 ALLUSERS=2", "ALLUSERS", true, "2" },         /* the last one counts */
        { "ALLUSERS=\"\"", "ALLUSERS", true, "\"\"" },
        { "ALLUSERS= X=1", "ALLUSERS", true, "" },
        { "X=1 ALLUSERS=\"2\"", "ALLUSERS", true, "\"2\"" },
        { "allusers=1", "ALLUSERS", false, nullptr },                     /* names are case-sensitive */
        { "XALLUSERS=1 ALLUSERSX=1", "ALLUSERS", false, nullptr },
        { "/ALLUSERS=1", "ALLUSERS", false, nullptr },
        { "A=\"ALLUSERS=1\"", "ALLUSERS", false, nullptr },              /* inside another value */
        { "A=\"x ALLUSERS=1\" ALLUSERS=2", "ALLUSERS", true, "2" },
        { "", "ALLUSERS", false, nullptr },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszText);
        // Prefilled so that a miss can be seen to leave the output as it was.
        STUB_MSI_PROP Prop = { "untouched", 9, "untouched", 9 };
        EXPECT_EQ(StubFindMsiProp(Case.pszText, Case.pszName, &Prop), Case.fFound);
        if (Case.fFound)
        {
            EXPECT_EQ(std::string(Prop.pchName, Prop.cchName), Case.pszName);
            EXPECT_EQ(std::string(Prop.pchValue, Prop.cchValue), Case.pszRaw);
        }
        else
            EXPECT_EQ(std::string(Prop.pchValue, Prop.cchValue), "untouched");
    }
}

TEST(KelbStubSecrets, HiddenNames)
{
    // The hidden names are global state, so the test clears them before and after.
    StubResetSecrets();
    struct { const char *pszName; int rc; } const s_aCases[] =
    {
        { "PASSWORD", VINF_SUCCESS },
        { "Db.Key_2", VINF_SUCCESS },
        { "PASSWORD", VINF_SUCCESS },           /* twice is once */
        { "", VERR_INVALID_NAME },
        { "A B", VERR_INVALID_NAME },
        { "A=B", VERR_INVALID_NAME },
        { "A;B", VERR_INVALID_NAME },
        { "A\"", VERR_INVALID_NAME },
        { "-A", VERR_INVALID_NAME },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszName);
        EXPECT_EQ(StubAddHiddenProp(Case.pszName), Case.rc);
    }
    // A list is split on ';', and each piece follows the single-name rules above.
    EXPECT_EQ(StubAddHiddenPropList("TOKEN;API_KEY"), VINF_SUCCESS);
    // The empty piece fails the list, yet "OK" ahead of it stays added, as the loop below checks.
    EXPECT_EQ(StubAddHiddenPropList("OK;"), VERR_INVALID_NAME);
    EXPECT_EQ(StubAddHiddenPropList(";X"), VERR_INVALID_NAME);
    // Lookup ignores case, so "password" matches PASSWORD, but it needs the whole name: PASS and
    // PASSWORDS do not match.
    for (const char *pszName : { "PASSWORD", "password", "Db.Key_2", "TOKEN", "API_KEY", "OK" })
        EXPECT_TRUE(StubIsHiddenProp(pszName, strlen(pszName))) << pszName;
    for (const char *pszName : { "PASS", "PASSWORDS", "A", "B", "X", "", "TOKEN;API_KEY" })
        EXPECT_FALSE(StubIsHiddenProp(pszName, strlen(pszName))) << pszName;
    StubResetSecrets();
    EXPECT_FALSE(StubIsHiddenProp("PASSWORD", 8));
}

// StubMaskSecrets returns null when nothing is masked, and this helper then hands back the text
// unchanged. Otherwise it returns a terminated copy of cch bytes, freed here with RTMemFree. cch
// starts at 12345 so that a length left unset shows in the result.
std::string mask(const std::string &Text)
{
    size_t cch = 12345;
    char *psz = StubMaskSecrets(Text.data(), Text.size(), &cch);
    if (!psz)
        return Text;
    std::string Masked(psz, cch);
    EXPECT_EQ(psz[cch], '\0');
    RTMemFree(psz);
    // A returned copy must differ from the input; an unchanged text must come back as null
    // instead.
    EXPECT_NE(Masked, Text);
    return Masked;
}

TEST(KelbStubSecrets, Masking)
{
    struct CASE
    {
        const char              *pszLabel;
        std::vector<const char*> Hidden;
        const char              *pszProps;
        std::vector<std::pair<std::string, std::string>> Texts;     /* text, as shown */
    };
    // Each whole spelling of a value becomes this mask. Holding it as a std::string lets the rows
    // join it with text.
    std::string const M = STUB_SECRET_MASK;
    // Values are masked in each spelling: as collected, unquoted, with doubled quotes and with
    // backslash-escaped quotes. In longest-first, with values ab and abcd, "abcd ab abc" masks
    // abcd whole, then ab, and abc keeps its c.
    const CASE s_aCases[] =
    {
        { "plain", { "PASS" }, "PASS=s3cret X=1",
          { { "PASS=s3cret X=1", "PASS=" + M + " X=1" },
            { "Property(S): PASS = s3cret\r\nProperty(S): X = 1", "Property(S): PASS = " + M + "\r\nProperty(S): X = 1" },
            { "s3crets3cret", M + M },
            { "nothing here", "nothing here" } } },
        { "quoted-with-blanks", { "PASS" }, "PASS=\"a b c\"",
          { { "PASS=\"a b c\"", "PASS=" + M },
            /* The quoted spelling is the longer: it takes one quote of each pair. */
            { "Command line: x.exe --msiparams \"PASS=\"\"a b c\"\"\"", "Command line: x.exe --msiparams \"PASS=\"" + M + "\"\"" },
            { "PASS = a b c", "PASS = " + M } } },
        { "doubled-quote", { "PASS" }, "PASS=\"x\"\"y\"",
          { { "PASS=\"x\"\"y\"", "PASS=" + M },
            { "value x\"y here", "value " + M + " here" },
            { "cmd \"PASS=\\\"x\\\"\\\"y\\\"\"", "cmd \"PASS=\\\"" + M + "\\\"\"" },
            { "--msi-prop PASS \"x\\\"y\"", "--msi-prop PASS \"" + M + "\"" } } },
        { "names-in-any-case", { "pass" }, "PASS=v4lue", { { "PASS=v4lue", "PASS=" + M } } },
        { "other-names-shown", { "PASS" }, "PASSX=v4lue XPASS=w0rd",
          { { "PASSX=v4lue XPASS=w0rd", "PASSX=v4lue XPASS=w0rd" } } },
        { "every-value-of-a-name", { "PASS" }, "PASS=first PASS=second",
          { { "first, second", M + ", " + M } } },
        { "longest-first", { "A", "B" }, "A=ab B=abcd", { { "abcd ab abc", M + " " + M + " " + M + "c" } } },
        { "non-ascii", { "PASS" }, "PASS=\xc3\xa9t\xc3\xa9", { { "x\xc3\xa9t\xc3\xa9y", "x" + M + "y" } } },
        { "empty-value", { "PASS" }, "PASS= PASS=\"\"", { { "PASS= PASS=\"\"", "PASS= PASS=\"\"" } } },
        { "no-hidden-names", {}, "PASS=s3cret", { { "PASS=s3cret", "PASS=s3cret" } } },
    };
    // Each row clears the state first, so no names or values carry over between rows.
    for (const CASE &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszLabel);
        StubResetSecrets();
        for (const char *pszName : Case.Hidden)
            ASSERT_EQ(StubAddHiddenProp(pszName), VINF_SUCCESS);
        ASSERT_EQ(StubCollectSecrets(Case.pszProps), VINF_SUCCESS);
        for (const auto &Text : Case.Texts)
        {
            EXPECT_EQ(mask(Text.first), Text.second);
            // StubMaskSecretsText returns the input pointer itself when nothing is masked, and a
            // new string otherwise. StubFreeMasked is passed both pointers in either case.
            const char *pszShown = StubMaskSecretsText(Text.first.c_str());
            EXPECT_EQ(std::string(pszShown), Text.second);
            EXPECT_EQ(pszShown == Text.first.c_str(), Text.first == Text.second) << "the text itself when nothing is masked";
            StubFreeMasked(pszShown, Text.first.c_str());
        }
    }
    StubResetSecrets();
    // After a reset, no collected values remain.
    EXPECT_FALSE(StubHasSecrets());
}

/* The secrets are taken from the final text: a name hidden later, or a
 * value given after the collection, is not masked until collected again. */
TEST(KelbStubSecrets, CollectedFromTheFinalText)
{
    StubResetSecrets();
    ASSERT_EQ(StubAddHiddenProp("TOKEN"), VINF_SUCCESS);
    ASSERT_EQ(StubCollectSecrets("A=1"), VINF_SUCCESS);
    // TOKEN is hidden, but A=1 holds no value for it, so nothing is collected.
    EXPECT_FALSE(StubHasSecrets());
    EXPECT_EQ(mask("TOKEN=abc"), "TOKEN=abc");
    ASSERT_EQ(StubCollectSecrets("A=1 TOKEN=abc"), VINF_SUCCESS);
    EXPECT_TRUE(StubHasSecrets());
    EXPECT_EQ(mask("TOKEN=abc"), "TOKEN=" STUB_SECRET_MASK);
    StubResetSecrets();
}

/* A large installer log: every occurrence, and nothing else changed. */
TEST(KelbStubSecrets, LargeText)
{
    StubResetSecrets();
    ASSERT_EQ(StubAddHiddenProp("KEY"), VINF_SUCCESS);
    ASSERT_EQ(StubCollectSecrets("KEY=Zq9"), VINF_SUCCESS);
    std::string Text, Expected;
    for (int i = 0; i < 100000; i++)
    {
        std::string const Line = "MSI (s) line " + std::to_string(i) + ": ";
        Text += Line + (i % 7 == 0 ? "Zq9" : "Zq8") + "\n";
        Expected += Line + (i % 7 == 0 ? STUB_SECRET_MASK : "Zq8") + "\n";
    }
    /* Cut in the middle of a value: what is there is not the value. */
    Text += "Zq";
    Expected += "Zq";
    // The whole text is compared, so any change outside the masked values fails the test.
    EXPECT_EQ(mask(Text), Expected);
    StubResetSecrets();
}

} /* namespace */
