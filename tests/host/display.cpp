/* Tests of showing text from a launcher: what is escaped in a table and in
 * JSON, and that the JSON still reads back as the same value. */
#include "display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// Encodes a code point as UTF-8 in 1 to 4 bytes, chosen by range. For example, 0x202e is below
// 0x10000 and gives 0xe2, 0x80, 0xae.
std::string utf8(char32_t cp)
{
    std::string Out;
    if (cp < 0x80)
        Out += (char)cp;
    else if (cp < 0x800)
        Out += { (char)(0xc0 | cp >> 6), (char)(0x80 | (cp & 0x3f)) };
    else if (cp < 0x10000)
        Out += { (char)(0xe0 | cp >> 12), (char)(0x80 | ((cp >> 6) & 0x3f)), (char)(0x80 | (cp & 0x3f)) };
    else
        Out += { (char)(0xf0 | cp >> 18), (char)(0x80 | ((cp >> 12) & 0x3f)), (char)(0x80 | ((cp >> 6) & 0x3f)),
                 (char)(0x80 | (cp & 0x3f)) };
    return Out;
}

/* Each range's edges and the code points just outside them. */
TEST(KpIsPrintable, Table)
{
    // Among the code points that must be refused is 0xad, while 0xac and 0xae on either side of it
    // are expected to be printable.
    for (char32_t cp : { 0x00u, 0x1fu, 0x7fu, 0x80u, 0x9fu, 0xa0u, 0xadu, 0x61cu, 0x200bu, 0x200fu, 0x2028u, 0x202eu,
                         0x202fu, 0x2066u, 0x2069u, 0x206fu, 0x3000u, 0xe000u, 0xf8ffu, 0xfdd0u, 0xfe0fu, 0xfeffu,
                         0xfff9u, 0xfffeu, 0xffffu, 0x1fffeu, 0xe0001u, 0xe007fu, 0xf0000u, 0x10ffffu })
        EXPECT_FALSE(kpIsPrintable(cp)) << std::hex << (unsigned)cp;
    for (char32_t cp : { 0x20u, 0x41u, 0x7eu, 0xa1u, 0xacu, 0xaeu, 0xe9u, 0x3a9u, 0x416u, 0x4e2du, 0x2010u, 0x2027u,
                         0x2030u, 0x2070u, 0xf900u, 0xfdcfu, 0xfdf0u, 0xfe10u, 0xfffdu, 0x1f600u, 0x1fffdu, 0xe1000u })
        EXPECT_TRUE(kpIsPrintable(cp)) << std::hex << (unsigned)cp;
}

TEST(KpDisplayText, Table)
{
    // The fields are std::string so that the embedded NUL of the last row is part of the input.
    struct { std::string In; std::string Out; } const aCases[] =
    {
        { "Product-amd64.msi", "Product-amd64.msi" },
        { "J\xc3\xb6rg \xe4\xb8\xad\xf0\x9f\x98\x80.msi", "J\xc3\xb6rg \xe4\xb8\xad\xf0\x9f\x98\x80.msi" },
        { "Setup\xe2\x80\xaegpj.msi", "Setup\\u202egpj.msi" },
        { "a\tb\x7f" "c", "a\\u0009b\\u007fc" },
        { "x\xc2\xa0.msi", "x\\u00a0.msi" },
        { "e\xf3\xa0\x80\x81", "e\\U000e0001" },
        { "a\\b", "a\\x5cb" },
        { "\xff\xc3", "\\xff\\xc3" },
        { "\xed\xa0\x80", "\\xed\\xa0\\x80" },          /* a surrogate is no UTF-8 */
        { std::string("a\0b", 3), "a\\u0000b" },
    };
    for (const auto &Case : aCases)
        EXPECT_EQ(kpDisplayText(Case.In), Case.Out) << Case.Out;
}

/* Every unprintable code point becomes a JSON escape and reads back as
 * itself; printable ones stay as they are. */
TEST(KpJsonEscapeUnprintable, ReadsBackTheSame)
{
    // Each name puts one unprintable code point between "a" and "b.msi".
    std::vector<std::string> Names;
    for (char32_t cp : { 0x01u, 0x7fu, 0x85u, 0xa0u, 0xadu, 0x200bu, 0x202eu, 0x2066u, 0xfeffu, 0xe000u, 0xfffeu,
                         0xe0001u, 0x10fffdu })
        Names.push_back("a" + utf8(cp) + "b.msi");
    // This name has only printable characters; its quotes and backslash are escaped by the JSON
    // writer itself.
    Names.push_back("J\xc3\xb6rg \xf0\x9f\x98\x80 \"quoted\\\".msi");
    nlohmann::ordered_json Doc = nlohmann::ordered_json::array();
    for (const std::string &Name : Names)
        Doc.push_back({ { "file_name", Name } });
    // With ensure_ascii false, non-ASCII text stays raw UTF-8 in the dump, so only
    // kpJsonEscapeUnprintable can turn it into escapes.
    std::string const Text = kpJsonEscapeUnprintable(Doc.dump(2, ' ', false));
    EXPECT_EQ(nlohmann::ordered_json::parse(Text), Doc);
    EXPECT_NE(Text.find("\"a\\u202eb.msi\""), std::string::npos) << Text;
    // A code point above 0xffff is written as a UTF-16 surrogate pair: 0xe0001 minus 0x10000 is
    // 0xd0001, giving 0xd800 + 0x340 = 0xdb40 and 0xdc00 + 0x001 = 0xdc01.
    EXPECT_NE(Text.find("\"a\\udb40\\udc01b.msi\""), std::string::npos) << Text;
    EXPECT_NE(Text.find("\"a\\u007fb.msi\""), std::string::npos) << Text;
    EXPECT_NE(Text.find("J\xc3\xb6rg \xf0\x9f\x98\x80"), std::string::npos) << Text;
    // The last name is skipped: its JSON-escaped quotes would also keep it from appearing raw, so
    // the check would prove nothing about unprintable text.
    for (size_t i = 0; i + 1 < Names.size(); i++)
        EXPECT_EQ(Text.find(Names[i]), std::string::npos) << "as it is: " << kpDisplayText(Names[i]);
}

} /* anonymous namespace */
