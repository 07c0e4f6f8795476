/* Tests of the resource tree layout: the order Windows' binary search needs,
 * alignment, and the refusals. The tree is read back here byte by byte from
 * its documented format. */
#include "pe-resources.h"
#include "kelb-pack-hostile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a named key through fromAscii, which upper-cases it. A refused name is only a non-fatal
// test failure, and the key is still returned, so later checks in the same test report on top of
// it.
RES_KEY named(const char *psz)
{
    RES_KEY Key;
    EXPECT_TRUE(RES_KEY::fromAscii(psz, Key)) << psz;
    return Key;
}

// Every data byte is cb cut to a byte, so a block copied to the wrong place shows up. For example,
// cb 3 gives {3,3,3}, and cb 256 gives 256 zero bytes.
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
    // From the directory header's 16-bit count at offset 12; the count of numbered entries follows
    // at offset 14.
    unsigned                 cNamed = 0;
    std::vector<std::string> Keys;      /**< "#<id>" or the name */
    // The raw second word of each entry: with the high bit set it is the offset of a subdirectory,
    // which is why the tests mask it with 0x7fffffff.
    std::vector<uint32_t>    aoffTargets;
};

// The entries start 16 bytes into the directory, 8 bytes each: the name or id word, then the
// target. Every read goes through at(), so an offset past the tree throws std::out_of_range, which
// gtest reports as a failure.
DIR_READ readDir(const std::vector<uint8_t> &Tree, uint32_t offDir)
{
    DIR_READ Dir;
    Dir.cNamed = peGetU16(&Tree.at(offDir + 12));
    unsigned const cEntries = Dir.cNamed + peGetU16(&Tree.at(offDir + 14));
    for (unsigned i = 0; i < cEntries; i++)
    {
        uint32_t const uName = peGetU32(&Tree.at(offDir + 16 + 8 * i));
        // High bit set: the low 31 bits give the offset of a counted name in the tree, a 16-bit
        // length then that many UTF-16 units. Clear: the word is the id itself.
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
    // Deliberately out of order, mixing named and numbered types, a lower-case name that fromAscii
    // upper-cases, prefixes (HDR, HDRA, HDR_00), and two languages of HDR_00.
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
    // 0x5000 is the address the section is laid out for; it is added to each data offset in the
    // leaves, as checked below.
    ASSERT_TRUE(resLayoutTree(Entries, 0x5000, Layout, Err)) << Err.Msg;

    // Writes the little-endian 16-bit and 32-bit fields with the given numbers, reading them
    // through peGetU16 and peGetU32.
    DIR_READ const Types = readDir(Layout.Tree, 0);
    EXPECT_EQ(Types.cNamed, 2u);
    // Two named types come first, then the ids 3, 10 (RCDATA) and 24. So index 3 below is RCDATA's
    // directory and index 2 is type 3's.
    EXPECT_EQ(Types.Keys, (std::vector<std::string>{ "ATYPE", "ZTYPE", "#3", "#10", "#24" }));
    DIR_READ const RcData = readDir(Layout.Tree, Types.aoffTargets[3] & 0x7fffffffu);
    EXPECT_EQ(RcData.cNamed, 6u);
    /* '_' (0x5f) sorts after 'A' (0x41) in upper case. */
    EXPECT_EQ(RcData.Keys, (std::vector<std::string>{ "BIN_00", "HDR", "HDRA", "HDR_00", "HDR_01", "MANIFEST",
                                                      "#2", "#7" }));
    // Index 3 of RCDATA's keys is HDR_00, the only name with two languages.
    DIR_READ const Langs = readDir(Layout.Tree, RcData.aoffTargets[3] & 0x7fffffffu);
    EXPECT_EQ(Langs.cNamed, 0u);
    EXPECT_EQ(Langs.Keys, (std::vector<std::string>{ "#0", "#1033" }));
    DIR_READ const Icons = readDir(Layout.Tree, Types.aoffTargets[2] & 0x7fffffffu);
    EXPECT_EQ(Icons.Keys, (std::vector<std::string>{ "#1", "#2" }));

    /* The entries come back in tree order, each with its data aligned and
     * its data entry pointing at it. */
    ASSERT_EQ(Layout.aoffData.size(), Entries.size());
    // resLayoutTree reorders Entries in place into tree order and stores names upper-cased, so
    // Entries[i] lines up with aoffData[i] from here on.
    EXPECT_EQ(Entries[0].Type.Name, u"ATYPE");
    uint32_t offPrevEnd = 0;
    for (size_t i = 0; i < Entries.size(); i++)
    {
        EXPECT_EQ(Layout.aoffData[i] % 8, 0u) << i;
        // Each block starts after the tree and after the end of the block before it, so no blocks
        // overlap and they lie in tree order.
        EXPECT_GE(Layout.aoffData[i], std::max<uint32_t>(offPrevEnd, (uint32_t)Layout.Tree.size())) << i;
        offPrevEnd = Layout.aoffData[i] + Entries[i].Data.size();
    }
    // The section ends at the last block rounded up to 8. For example, an end at 0x1a5 gives
    // 0x1a8.
    EXPECT_EQ(Layout.cbSection, (offPrevEnd + 7) & ~7u);
    // The target of language 1033 under HDR_00. Its high bit is clear, which marks a data entry
    // rather than a directory, and data entries sit on 4-byte boundaries.
    uint32_t const offLeaf = Langs.aoffTargets[1];
    EXPECT_EQ(offLeaf & 0x80000000u, 0u);
    EXPECT_EQ(offLeaf % 4, 0u);
    /* atype/1, ZTYPE/x, 3/1, 3/2, then RCDATA: bin_00, HDR, HDRA, HDR_00/0, HDR_00/1033 */
    size_t const iHdr00Lang1033 = 8;
    EXPECT_EQ(Entries[iHdr00Lang1033].Name.Name, u"HDR_00");
    EXPECT_EQ(Entries[iHdr00Lang1033].uLang, 1033);
    // The data entry's first word is the address of the data: base 0x5000 plus its offset in the
    // section. Its second word is the size, 2 bytes.
    EXPECT_EQ(peGetU32(&Layout.Tree.at(offLeaf)), 0x5000 + Layout.aoffData[iHdr00Lang1033]);
    EXPECT_EQ(peGetU32(&Layout.Tree.at(offLeaf + 4)), 2u);
}

// BIN_00 and bin_00 are the same key once upper-cased; with the same type and language that is one
// resource given twice.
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
    // The sizes come from cbFile rather than Bytes, so huge data needs no memory.
    auto pFile = std::make_shared<KpFile>();     /* never read: the layout only needs sizes */
    std::vector<RES_ENTRY> Entries;
    for (int i = 0; i < 2; i++)
    {
        RES_ENTRY Entry = entry(RES_KEY::id(RES_TYPE_RCDATA), RES_KEY::id((uint16_t)(i + 1)), 0, 0);
        Entry.Data.pFile  = pFile;
        // Two blocks of 0x40000000 make 0x80000000 bytes, one past what 31-bit offsets can hold
        // even before the tree is counted.
        Entry.Data.cbFile = 0x40000000;
        Entries.push_back(Entry);
    }
    RES_LAYOUT Layout;
    KP_ERROR Err;
    EXPECT_FALSE(resLayoutTree(Entries, 0x1000, Layout, Err));
    EXPECT_EQ(Err.rcExit, KP_EXIT_REFUSED);
    EXPECT_NE(Err.Msg.find("do not fit in one image"), std::string::npos) << Err.Msg;

    // 0x40000000 + 0x3ff00000 = 0x7ff00000 leaves room for the tree and alignment at base 0x1000.
    // At base 0xfffff000 the same section runs past 32 bits.
    Entries[1].Data.cbFile = 0x3ff00000;
    EXPECT_TRUE(resLayoutTree(Entries, 0x1000, Layout, Err)) << Err.Msg;
    EXPECT_FALSE(resLayoutTree(Entries, 0xfffff000, Layout, Err));
}

/* Names are stored upper-cased, since FindResource upper-cases the name it
 * looks for and compares it with the stored ones as they are. */
TEST(ResKey, FromAscii)
{
    RES_KEY Key;
    // Only printable ASCII of 1 to 255 characters is taken. The refused texts are: empty, 256
    // characters, a UTF-8 sequence, a tab, DEL, and a NUL inside the string (built with length 3
    // so the NUL is kept).
    EXPECT_TRUE(RES_KEY::fromAscii("Ab_z 9~", Key));
    EXPECT_TRUE(Key.fNamed);
    EXPECT_EQ(Key.Name, u"AB_Z 9~");
    EXPECT_TRUE(RES_KEY::fromAscii(std::string(255, 'x'), Key));
    for (const std::string &Text : { std::string(), std::string(256, 'x'), std::string("\xc3\xa9"), std::string("a\tb"),
                                    std::string("a\x7f"), std::string("a\0b", 3) })
        EXPECT_FALSE(RES_KEY::fromAscii(Text, Key)) << Text;
}

} /* anonymous namespace */

/* ------------------------------------------------------------------------ */

namespace {

// Sets the name as given, without fromAscii's upper-casing or checks, so keys that fromAscii would
// change or refuse can reach the rules and the writer.
RES_KEY rawName(const std::u16string &Name)
{
    RES_KEY Key;
    Key.fNamed = true;
    Key.Name = Name;
    return Key;
}

/* The rules of one directory's keys, at each level: nullptr accepted, else
 * the problem. */
TEST(ResTreeRules, Keys)
{
    // The type and name only label the messages: level 0 is "the type directory", level 1
    // "directory RCDATA", level 2 "RCDATA/'BIN_00'". A named "#5" is still a name and sorts before
    // id 5.
    RES_KEY const RcData = RES_KEY::id(RES_TYPE_RCDATA);
    struct { unsigned iLevel; std::vector<RES_KEY> Keys; const char *pszProblem; } const aCases[] =
    {
        { 1, {}, nullptr },
        { 1, { rawName(u"BIN_00"), rawName(u"HDR"), rawName(u"HDRA"), rawName(u"HDR_00"), RES_KEY::id(1), RES_KEY::id(7) },
          nullptr },
        { 1, { rawName(u"#5"), rawName(u"A B~"), RES_KEY::id(5) }, nullptr },
        { 1, { rawName(u"HDR_00"), rawName(u"HDR_00") }, "directory RCDATA: 'HDR_00' appears twice" },
        { 1, { RES_KEY::id(3), RES_KEY::id(3) }, "directory RCDATA: 3 appears twice" },
        { 1, { rawName(u"MANIFEST"), rawName(u"HDR_00") }, "directory RCDATA: 'HDR_00' after 'MANIFEST' is out of order" },
        { 1, { rawName(u"HDR_00"), rawName(u"HDR") }, "directory RCDATA: 'HDR' after 'HDR_00' is out of order" },
        { 1, { RES_KEY::id(2), RES_KEY::id(1) }, "directory RCDATA: 1 after 2 is out of order" },
        { 1, { RES_KEY::id(1), rawName(u"A") }, "directory RCDATA: 'A' after 1 is out of order" },
        { 1, { rawName(u"hdr_00") }, "directory RCDATA: the name 'hdr_00' has lower-case letters" },
        { 1, { rawName(u"A"), rawName(u"Bz") }, "directory RCDATA: the name 'Bz' has lower-case letters" },
        { 1, { rawName(u"\u00c9") }, "directory RCDATA: the name '\\u00c9' holds characters other than printable ASCII" },
        { 1, { rawName(u"A\tB") }, "holds characters other than printable ASCII" },
        { 1, { rawName(u"A\x7f") }, "holds characters other than printable ASCII" },
        { 1, { rawName(u"") }, "directory RCDATA: an empty name" },
        { 0, { rawName(u"ZTYPE"), RES_KEY::id(10), RES_KEY::id(3) }, "the type directory: 3 after 10 is out of order" },
        { 2, { RES_KEY::id(0), RES_KEY::id(1033) }, nullptr },
        { 2, { RES_KEY::id(0), RES_KEY::id(0) }, "resource RCDATA/'BIN_00'/0 is given twice" },
        { 2, { rawName(u"EN") }, "directory RCDATA/'BIN_00': a language is named, not numbered" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszProblem ? Case.pszProblem : "accepted");
        std::string Problem;
        // A fresh ResTreeRules for each case, so the running totals of one case do not reach the
        // next.
        bool const fOk = ResTreeRules().keys(Case.iLevel, RcData, rawName(u"BIN_00"), Case.Keys, Problem);
        if (!Case.pszProblem)
            EXPECT_TRUE(fOk) << Problem;
        else
        {
            EXPECT_FALSE(fOk);
            EXPECT_NE(Problem.find(Case.pszProblem), std::string::npos) << Problem;
        }
    }
}

/* The limits, each at its bound and one past it. */
TEST(ResTreeRules, Limits)
{
    RES_KEY const Type = RES_KEY::id(RES_TYPE_RCDATA);
    std::string Problem;
    // RES_MAX_DIR_ENTRIES, 4096 by the message, fits in one directory; one more does not.
    EXPECT_TRUE(ResTreeRules().count(1, Type, RES_KEY(), RES_MAX_DIR_ENTRIES, Problem)) << Problem;
    EXPECT_FALSE(ResTreeRules().count(1, Type, RES_KEY(), RES_MAX_DIR_ENTRIES + 1, Problem));
    EXPECT_EQ(Problem, "directory RCDATA has 4097 entries; at most 4096");

    // One ResTreeRules keeps a total across calls: 16384 / 4096 = 4 full directories reach the
    // limit exactly, and one more entry in another directory goes past it.
    ResTreeRules Total;
    for (size_t i = 0; i < RES_MAX_ENTRIES / RES_MAX_DIR_ENTRIES; i++)
        EXPECT_TRUE(Total.count(1, Type, RES_KEY(), RES_MAX_DIR_ENTRIES, Problem)) << Problem;
    EXPECT_FALSE(Total.count(2, Type, rawName(u"X"), 1, Problem));
    EXPECT_EQ(Problem, "more than 16384 directory entries in all");

    EXPECT_TRUE(ResTreeRules().name(1, Type, RES_KEY(), RES_MAX_NAME_CHARS, Problem)) << Problem;
    EXPECT_FALSE(ResTreeRules().name(1, Type, RES_KEY(), RES_MAX_NAME_CHARS + 1, Problem));
    EXPECT_EQ(Problem, "directory RCDATA: a name of 256 characters; at most 255");

    // 255-character names are added while they fit: 257 of them make 65535 characters. The next
    // call adds the 1 left to reach 65536 exactly, and one character more is refused.
    ResTreeRules Names;
    size_t cch = 0;
    for (; cch + RES_MAX_NAME_CHARS <= RES_MAX_NAMES_CHARS; cch += RES_MAX_NAME_CHARS)
        EXPECT_TRUE(Names.name(1, Type, RES_KEY(), RES_MAX_NAME_CHARS, Problem)) << Problem;
    EXPECT_TRUE(Names.name(1, Type, RES_KEY(), RES_MAX_NAMES_CHARS - cch, Problem)) << Problem;
    EXPECT_FALSE(Names.name(1, Type, RES_KEY(), 1, Problem));
    EXPECT_EQ(Problem, "more than 65536 characters of names in all");
}

/** Reads the tree of an image of one resource section holding Layout at
 * RSRC_RVA, all in memory. */
bool readBack(const RES_LAYOUT &Layout, const std::vector<RES_ENTRY> &Entries, std::vector<RES_ENTRY> &Read,
              KP_ERROR &Err, std::shared_ptr<KpFile> &pFile)
{
    // The tree, zeros up to cbSection, then each entry's bytes at its offset. This relies on
    // Entries already being in tree order, matching aoffData.
    std::vector<uint8_t> Section(Layout.Tree);
    Section.resize(Layout.cbSection, 0);
    for (size_t i = 0; i < Entries.size(); i++)
        std::copy(Entries[i].Data.Bytes.begin(), Entries[i].Data.Bytes.end(), Section.begin() + Layout.aoffData[i]);
    kphostile::SPARSE_FILE const File = kphostile::peImage(Section, Section.size(), (uint32_t)Section.size());
    std::vector<KP_MEM_EXTENT> Extents;
    for (const auto &[off, Bytes] : File.Extents)
        Extents.push_back({ off, Bytes });
    // The file is built in memory from the sparse image's extents and is handed back to the caller
    // besides being read here.
    pFile = std::make_shared<KpFile>();
    pFile->openMemory("image", Extents, File.cb);
    PE_IMAGE Img;
    // The tree is read only once the image itself parses; Err holds the problem of whichever step
    // failed.
    return peReadImage(*pFile, Img, Err) && resReadTree(pFile, Img, Read, Err);
}

/* What the writer lays out, the reader reads back: the same entries in tree
 * order, with the same bytes. */
TEST(ResLayoutTree, ReadBack)
{
    std::vector<RES_ENTRY> Entries;
    Entries.push_back(entry(RES_KEY::id(24), RES_KEY::id(1), 0, 3));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("hdr_01"), 0, 256));
    Entries.push_back(entry(named("ZTYPE"), named("x"), 0, 1));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("MANIFEST"), 0, 16));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("HDR_00"), 1033, 2));
    Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), named("HDR_00"), 0, 2));
    Entries.push_back(entry(RES_KEY::id(3), RES_KEY::id(2), 0, 1));
    // 600 more numbered names, 100 to 699, with sizes i % 7 that include empty data.
    for (uint16_t i = 0; i < 600; i++)
        Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), RES_KEY::id((uint16_t)(i + 100)), 0, i % 7));
    RES_LAYOUT Layout;
    KP_ERROR Err;
    // This also reorders Entries into tree order, the order readBack copies in and the reader
    // returns.
    ASSERT_TRUE(resLayoutTree(Entries, kphostile::RSRC_RVA, Layout, Err)) << Err.Msg;
    std::vector<RES_ENTRY> Read;
    std::shared_ptr<KpFile> pFile;
    ASSERT_TRUE(readBack(Layout, Entries, Read, Err, pFile)) << Err.Msg;
    ASSERT_EQ(Read.size(), Entries.size());
    for (size_t i = 0; i < Entries.size(); i++)
    {
        SCOPED_TRACE(Entries[i].display());
        EXPECT_EQ(Read[i].display(), Entries[i].display());
        std::vector<uint8_t> Bytes;
        ASSERT_TRUE(resReadData(Read[i].Data, Bytes, Err)) << Err.Msg;
        // Bytes read back through the reader's data description must equal those written, the
        // zero-size ones included.
        EXPECT_EQ(Bytes, Entries[i].Data.Bytes);
    }
}

/* The writer refuses, with the reader's words, what the reader would refuse. */
TEST(ResLayoutTree, RefusesWhatTheReaderRefuses)
{
    // Not const: case 3's 4097 entries are appended below. rawName lets keys reach the writer that
    // fromAscii would upper-case or refuse.
    struct { std::vector<RES_ENTRY> Entries; const char *pszProblem; } aCases[] =
    {
        { { entry(RES_KEY::id(RES_TYPE_RCDATA), rawName(u"bin_00"), 0, 1) },
          "directory RCDATA: the name 'bin_00' has lower-case letters" },
        { { entry(RES_KEY::id(RES_TYPE_RCDATA), rawName(u"\u00c9"), 0, 1) },
          "directory RCDATA: the name '\\u00c9' holds characters other than printable ASCII" },
        { { entry(RES_KEY::id(RES_TYPE_RCDATA), rawName(std::u16string(256, u'A')), 0, 1) },
          "directory RCDATA: a name of 256 characters; at most 255" },
        { {}, "directory RCDATA has 4097 entries; at most 4096" },
    };
    for (uint16_t i = 0; i < RES_MAX_DIR_ENTRIES + 1; i++)
        aCases[3].Entries.push_back(entry(RES_KEY::id(RES_TYPE_RCDATA), RES_KEY::id((uint16_t)(i + 1)), 0, 0));
    for (auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszProblem);
        RES_LAYOUT Layout;
        KP_ERROR Err;
        EXPECT_FALSE(resLayoutTree(Case.Entries, 0x1000, Layout, Err));
        EXPECT_EQ(Err.rcExit, KP_EXIT_REFUSED);
        EXPECT_NE(Err.Msg.find(Case.pszProblem), std::string::npos) << Err.Msg;
    }
}

/* FindResourceEx with the neutral language: the name upper-cased; its only
 * language whichever it is; no pick among several. */
TEST(ResFindNeutral, AsTheLauncherAsks)
{
    RES_KEY const RcData = RES_KEY::id(RES_TYPE_RCDATA);
    std::vector<RES_ENTRY> Entries;
    // The name BIN_00 has one language, 1033, and the lookup takes it. HDR_00 has two, so nothing
    // is picked. MANIFEST exists only under type 3, so a lookup under RCDATA finds nothing and
    // reports no problem.
    Entries.push_back(entry(RcData, named("BIN_00"), 1033, 1));
    Entries.push_back(entry(RcData, named("HDR_00"), 0, 2));
    Entries.push_back(entry(RcData, named("HDR_00"), 1031, 3));
    Entries.push_back(entry(RES_KEY::id(3), named("MANIFEST"), 0, 4));
    std::string Problem;
    // Built by hand so that the name stays lower case; the lookup upper-cases it before comparing.
    RES_KEY Lower;
    Lower.fNamed = true;
    Lower.Name = u"bin_00";
    EXPECT_EQ(resFindNeutral(Entries, RcData, Lower, Problem), &Entries[0]);
    EXPECT_EQ(Problem, "");
    EXPECT_EQ(resFindNeutral(Entries, RcData, named("HDR_00"), Problem), nullptr);
    EXPECT_EQ(Problem, "resource RCDATA/'HDR_00' has 2 languages; the one Windows gives the launcher depends on the"
                       " system's languages");
    EXPECT_EQ(resFindNeutral(Entries, RcData, named("MANIFEST"), Problem), nullptr);
    EXPECT_EQ(Problem, "");
    /* Stored names are compared as they are: a lower-case one is never found. */
    std::vector<RES_ENTRY> Stored = { entry(RcData, rawName(u"bin_00"), 0, 1) };
    EXPECT_EQ(resFindNeutral(Stored, RcData, named("BIN_00"), Problem), nullptr);
    // resFind with language 0 does not find a stored lower-case name either.
    EXPECT_EQ(resFind(Stored, RcData, Lower, 0), nullptr);
}

} /* anonymous namespace */
