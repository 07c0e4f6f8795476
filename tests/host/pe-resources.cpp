/* Tests of the resource tree layout: the order Windows' binary search needs,
 * alignment, and the refusals. The tree is read back here byte by byte from
 * its documented format. */
#include "pe-resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RES_KEY named(const char *psz)
{
    RES_KEY Key;
    EXPECT_TRUE(RES_KEY::fromAscii(psz, Key)) << psz;
    return Key;
}

RES_ENTRY entry(RES_KEY Type, RES_KEY Name, uint16_t uLang, size_t cb)
{
    RES_ENTRY Entry;
    Entry.Type  = std::move(Type);
    Entry.Name  = std::move(Name);
    Entry.uLang = uLang;
    Entry.Data.Bytes.assign(cb, (uint8_t)cb);
    return Entry;
}

/** One directory level as stored: the keys in order, and where each leads. */
struct DIR_READ
{
    unsigned                 cNamed = 0;
    std::vector<std::string> Keys;      /**< "#<id>" or the name */
    std::vector<uint32_t>    aoffTargets;
};

DIR_READ readDir(const std::vector<uint8_t> &Tree, uint32_t offDir)
{
    DIR_READ Dir;
    Dir.cNamed = peGetU16(&Tree.at(offDir + 12));
    unsigned const cEntries = Dir.cNamed + peGetU16(&Tree.at(offDir + 14));
    for (unsigned i = 0; i < cEntries; i++)
    {
        uint32_t const uName = peGetU32(&Tree.at(offDir + 16 + 8 * i));
        if (uName & 0x80000000u)
        {
            uint32_t const offStr = uName & 0x7fffffffu;
            std::string Name;
            for (unsigned j = 0; j < peGetU16(&Tree.at(offStr)); j++)
                Name += (char)peGetU16(&Tree.at(offStr + 2 + 2 * j));
            Dir.Keys.push_back(Name);
        }
        else
            Dir.Keys.push_back("#" + std::to_string(uName));
        Dir.aoffTargets.push_back(peGetU32(&Tree.at(offDir + 16 + 8 * i + 4)));
    }
    return Dir;
}

/* Every level sorted: names first, without regard to case (as upper case),
 * a name before the longer ones it begins; then numbers ascending. */
TEST(ResLayoutTree, OrderOfEveryLevel)
{
    std::vector<RES_ENTRY> Entries;
    Entries.push_back(entry(RES_KEY::id(24), RES_KEY::id(1), 0, 3));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("hdr_01"), 0, 1));
    Entries.push_back(entry(named("ZTYPE"), named("x"), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("MANIFEST"), 0, 16));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), RES_KEY::id(7), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("HDR_00"), 1033, 2));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("HDR_00"), 0, 2));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("HDR"), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("HDRA"), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("bin_00"), 0, 5));
    Entries.push_back(entry(RES_KEY::id(3), RES_KEY::id(2), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), RES_KEY::id(2), 0, 1));
    Entries.push_back(entry(named("atype"), RES_KEY::id(1), 0, 1));
    Entries.push_back(entry(RES_KEY::id(3), RES_KEY::id(1), 0, 1));

    RES_LAYOUT Layout;
    KP_ERROR Err;
    ASSERT_TRUE(resLayoutTree(Entries, 0x5000, Layout, Err)) << Err.Msg;

    DIR_READ const Types = readDir(Layout.Tree, 0);
    EXPECT_EQ(Types.cNamed, 2u);
    EXPECT_EQ(Types.Keys, (std::vector<std::string>{ "ATYPE", "ZTYPE", "#3", "#10", "#24" }));
    DIR_READ const RcData = readDir(Layout.Tree, Types.aoffTargets[3] & 0x7fffffffu);
    EXPECT_EQ(RcData.cNamed, 6u);
    /* '_' (0x5f) sorts after 'A' (0x41) in upper case. */
    EXPECT_EQ(RcData.Keys, (std::vector<std::string>{ "BIN_00", "HDR", "HDRA", "HDR_00", "HDR_01", "MANIFEST",
                                                      "#2", "#7" }));
    DIR_READ const Langs = readDir(Layout.Tree, RcData.aoffTargets[3] & 0x7fffffffu);
    EXPECT_EQ(Langs.cNamed, 0u);
    EXPECT_EQ(Langs.Keys, (std::vector<std::string>{ "#0", "#1033" }));
    DIR_READ const Icons = readDir(Layout.Tree, Types.aoffTargets[2] & 0x7fffffffu);
    EXPECT_EQ(Icons.Keys, (std::vector<std::string>{ "#1", "#2" }));

    /* The entries come back in tree order, each with its data aligned and
     * its data entry pointing at it. */
    ASSERT_EQ(Layout.aoffData.size(), Entries.size());
    EXPECT_EQ(Entries[0].Type.Name, u"ATYPE");
    uint32_t offPrevEnd = 0;
    for (size_t i = 0; i < Entries.size(); i++)
    {
        EXPECT_EQ(Layout.aoffData[i] % 8, 0u) << i;
        EXPECT_GE(Layout.aoffData[i], std::max<uint32_t>(offPrevEnd, (uint32_t)Layout.Tree.size())) << i;
        offPrevEnd = Layout.aoffData[i] + Entries[i].Data.size();
    }
    EXPECT_EQ(Layout.cbSection, (offPrevEnd + 7) & ~7u);
    uint32_t const offLeaf = Langs.aoffTargets[1];
    EXPECT_EQ(offLeaf & 0x80000000u, 0u);
    EXPECT_EQ(offLeaf % 4, 0u);
    /* atype/1, ZTYPE/x, 3/1, 3/2, then RCDATA: bin_00, HDR, HDRA, HDR_00/0, HDR_00/1033 */
    size_t const iHdr00Lang1033 = 8;
    EXPECT_EQ(Entries[iHdr00Lang1033].Name.Name, u"HDR_00");
    EXPECT_EQ(Entries[iHdr00Lang1033].uLang, 1033);
    EXPECT_EQ(peGetU32(&Layout.Tree.at(offLeaf)), 0x5000 + Layout.aoffData[iHdr00Lang1033]);
    EXPECT_EQ(peGetU32(&Layout.Tree.at(offLeaf + 4)), 2u);
}

TEST(ResLayoutTree, SameKeysTwiceRefused)
{
    std::vector<RES_ENTRY> Entries;
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("BIN_00"), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("bin_00"), 0, 2));
    RES_LAYOUT Layout;
    KP_ERROR Err;
    EXPECT_FALSE(resLayoutTree(Entries, 0x1000, Layout, Err));
    EXPECT_EQ(Err.rcExit, KP_EXIT_REFUSED);
    EXPECT_NE(Err.Msg.find("is given twice"), std::string::npos) << Err.Msg;

    /* Another language of the same name is a different resource. */
    Entries[1].uLang = 1;
    EXPECT_TRUE(resLayoutTree(Entries, 0x1000, Layout, Err)) << Err.Msg;
}

/* The offsets in a tree have 31 bits and the image has 32: data that does
 * not fit is refused before anything is written. */
TEST(ResLayoutTree, TooLargeRefused)
{
    auto pFile = std::make_shared<KpFile>();     /* never read: the layout only needs sizes */
    std::vector<RES_ENTRY> Entries;
    for (int i = 0; i < 2; i++)
    {
        RES_ENTRY Entry = entry(RES_KEY::id(RES_TYPE_RCDATA), RES_KEY::id((uint16_t)(i + 1)), 0, 0);
        Entry.Data.pFile  = pFile;
        Entry.Data.cbFile = 0x40000000;
        Entries.push_back(Entry);
    }
    RES_LAYOUT Layout;
    KP_ERROR Err;
    EXPECT_FALSE(resLayoutTree(Entries, 0x1000, Layout, Err));
    EXPECT_EQ(Err.rcExit, KP_EXIT_REFUSED);
    EXPECT_NE(Err.Msg.find("do not fit in one image"), std::string::npos) << Err.Msg;

    Entries[1].Data.cbFile = 0x3ff00000;
    EXPECT_TRUE(resLayoutTree(Entries, 0x1000, Layout, Err)) << Err.Msg;
    EXPECT_FALSE(resLayoutTree(Entries, 0xfffff000, Layout, Err));
}

/* Names are stored upper-cased, since FindResource upper-cases the name it
 * looks for and compares it with the stored ones as they are. */
TEST(ResKey, FromAscii)
{
    RES_KEY Key;
    EXPECT_TRUE(RES_KEY::fromAscii("Ab_z 9~", Key));
    EXPECT_TRUE(Key.fNamed);
    EXPECT_EQ(Key.Name, u"AB_Z 9~");
    EXPECT_TRUE(RES_KEY::fromAscii(std::string(255, 'x'), Key));
    for (const std::string &Text : { std::string(), std::string(256, 'x'), std::string("\xc3\xa9"), std::string("a\tb"),
                                    std::string("a\x7f"), std::string("a\0b", 3) })
        EXPECT_FALSE(RES_KEY::fromAscii(Text, Key)) << Text;
}

} /* anonymous namespace */
