/*
 * kelb-pack: reading a PE resource tree into a list, and laying out a new
 * tree from one.
 *
 * The tree has three levels (type, name, language); each directory is a
 * 16-byte header followed by 8-byte entries, named entries first. Windows
 * finds an entry by binary search, so the order within each directory is
 * part of the format.
 */
#include "pe-resources.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

// In a name field a set high bit means the low 31 bits are the offset of a name string; in a
// target field it means the offset of a subdirectory. Either offset counts from the start of the
// directory range.
constexpr uint32_t RES_HIGH_BIT          = 0x80000000u;
// The header's numbered-entry count is at byte 14 and its named-entry count at byte 12; bytes 0 to
// 11 are written as zeros and never read here.
constexpr uint32_t RES_DIR_HEADER_SIZE   = 16;
constexpr uint32_t RES_DIR_ENTRY_SIZE    = 8;
// A data entry holds the data's RVA at byte 0, its size at byte 4 and its code page at byte 8.
constexpr uint32_t RES_DATA_ENTRY_SIZE   = 16;
/** Data is aligned for 64-bit reads, as the resource compilers do. */
constexpr uint32_t RES_DATA_ALIGN        = 8;

/* Names are ordered as upper-cased text, the form FindResource looks them up
 * in. Only ASCII is mapped: the names written are ASCII, and stubs use numbers. */
char16_t resUpper(char16_t wc)
{
    // Only a to z change, so u'q' becomes u'Q', while digits, punctuation and non-ASCII units pass
    // through as they are.
    return wc >= u'a' && wc <= u'z' ? (char16_t)(wc - u'a' + u'A') : wc;
}

std::string typeDisplay(const RES_KEY &Type)
{
    // A numbered type with the RCDATA id shows as "RCDATA". Other numbered types show as bare
    // numbers such as "3", and named types show quoted.
    if (!Type.fNamed && Type.uId == RES_TYPE_RCDATA)
        return "RCDATA";
    return Type.display();
}

/** A directory for messages: "the type directory", "directory RCDATA",
 * "directory RCDATA/'HDR_00'". */
std::string dirDisplay(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name)
{
    // Level 0 has no enclosing keys, level 1 names only its type, and level 2 names its type and
    // its name.
    if (iLevel == 0)
        return "the type directory";
    if (iLevel == 1)
        return "directory " + typeDisplay(Type);
    return "directory " + typeDisplay(Type) + "/" + Name.display();
}

bool keysEqual(const RES_KEY &A, const RES_KEY &B)
{
    // Names are compared exactly here, with no upper-casing, unlike resCompareKeys. The find
    // functions upper-case the wanted name before they call this.
    return A.fNamed == B.fNamed && (A.fNamed ? A.Name == B.Name : A.uId == B.uId);
}

/** The resource directory of an image while it is being read. */
struct TREE_READER
{
    // This is kept as the shared pointer so that each entry read can share ownership of the file
    // through Data.pFile.
    const std::shared_ptr<const KpFile> &pFile;
    const KpFile           &File;
    const PE_IMAGE         &Img;
    const char             *pszRole;
    uint64_t                offDir;     /**< file offset of the directory range */
    uint32_t                cbDir;      /**< its size, resource data included */
    std::vector<uint8_t>    Dir;        /**< the part of the range read so far, from its start */
    std::vector<RES_ENTRY> &Entries;
    KP_ERROR               &Err;
    // This is set by the first problem or read error. After that, malformed returns false without
    // replacing the message, and resReadTree checks it once the walk ends.
    bool                    fFailed = false;
    // The rules keep running totals of entries and name characters across every readDir call of
    // one tree.
    ResTreeRules            Rules;
    std::set<uint32_t>      DirsSeen;   /**< offsets of the directories read */

    bool malformed(const std::string &Why)
    {
        if (fFailed)
            return false;   /* the first problem is the message */
        fFailed = true;
        return kpFail(Err, KP_EXIT_REFUSED, "the resource tree of " + std::string(pszRole) + " '" + File.path() + "' is malformed: " + Why);
    }

    /* Whether the range holds [off, off + cb) within its first
     * RES_MAX_TREE_BYTES, reading up to there; otherwise the problem is
     * recorded, naming pszWhat. The range covers the resource data too (a
     * launcher's packages), while directories, names and data entries lie at
     * its start: the part read grows as they are found, so the data is
     * never read. */
    bool need(uint64_t off, uint64_t cb, const char *pszWhat)
    {
        // The bounds are written so that nothing overflows. For example, with cbDir 100 and off
        // 90, a cb of 20 fails because 20 > 100 - 90.
        if (off > cbDir || cb > cbDir - off)
            return malformed(std::string(pszWhat) + " lies outside the tree");
        // Both values are at most cbDir, a 32-bit size, so this sum cannot overflow 64 bits.
        if (off + cb > RES_MAX_TREE_BYTES)
            return malformed(std::string(pszWhat) + " lies further into the tree than "
                             + std::to_string(RES_MAX_TREE_BYTES) + " bytes");
        if (off + cb <= Dir.size())
            return true;
        // The read grows to the next 64 KiB boundary past the need, capped by cbDir and the limit,
        // so nearby structures need no further read. A need ending at 70000 reads up to 131072.
        // The +1 makes a need that ends exactly at 65536 also read up to 131072.
        uint64_t const cbWant = std::min<uint64_t>({ cbDir, RES_MAX_TREE_BYTES, peAlign(off + cb + 1, 65536) });
        size_t const cbHave = Dir.size();
        Dir.resize((size_t)cbWant);
        // Only the new tail is read, from the file offset just past what is already held.
        if (!File.readAt(offDir + cbHave, Dir.data() + cbHave, Dir.size() - cbHave, Err))
        {
            fFailed = true;     /* the read error is the message */
            return false;
        }
        return true;
    }

    bool readKey(uint32_t uNameField, unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, RES_KEY &Key)
    {
        Key = RES_KEY();
        // With the high bit clear the field is a number and must fit 16 bits, so 0x10000 is
        // refused.
        if (!(uNameField & RES_HIGH_BIT))
        {
            if (uNameField > 0xffff)
                return malformed("an entry number is larger than 16 bits");
            Key.uId = (uint16_t)uNameField;
            return true;
        }
        // A name string is a 16-bit count followed by that many UTF-16 units.
        uint32_t const offName = uNameField & ~RES_HIGH_BIT;
        if (!need(offName, 2, "a name"))
            return false;
        // The count is checked against the rules before the characters are read, so a huge count
        // is refused by the limits and not by a large read.
        uint16_t const cwc = peGetU16(&Dir[offName]);
        std::string Problem;
        if (!Rules.name(iLevel, Type, Name, cwc, Problem))
            return malformed(Problem);
        if (!need(offName + 2, 2ull * cwc, "a name"))
            return false;
        // The name is kept as written, with no upper-casing. Rules.keys later refuses any
        // lower-case letters in it.
        Key.fNamed = true;
        Key.Name.resize(cwc);
        for (uint32_t i = 0; i < cwc; i++)
            Key.Name[i] = (char16_t)peGetU16(&Dir[offName + 2 + 2 * i]);
        return true;
    }

    /* iLevel 0: types, 1: names, 2: languages. */
    bool readDir(uint32_t offThis, unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name)
    {
        /* A tree, not a graph: a directory reached twice would be read (and
         * its entries listed) once per path to it. */
        if (!DirsSeen.insert(offThis).second)
            return malformed(dirDisplay(iLevel, Type, Name) + " is reached from a second entry");
        // The directory must be read only after DirsSeen has recorded its offset, because that
        // check is what stops a cycle from recursing without end.
        if (!need(offThis, RES_DIR_HEADER_SIZE, "a directory"))
            return false;
        uint32_t const cNamed = peGetU16(&Dir[offThis + 12]);
        // The sum can reach 131070; Rules.count refuses it before any entry is read.
        uint32_t const cEntries = cNamed + peGetU16(&Dir[offThis + 14]);
        std::string Problem;
        if (!Rules.count(iLevel, Type, Name, cEntries, Problem))
            return malformed(Problem);
        // The entries follow the header directly, eight bytes each.
        if (!need(offThis + RES_DIR_HEADER_SIZE, (uint64_t)cEntries * RES_DIR_ENTRY_SIZE, "a directory's entries"))
            return false;

        /* The keys first: the rules are about the whole directory. The
         * header's split is what Windows' search goes by: a named entry
         * among the numbered ones is never found by name, and the reverse. */
        std::vector<RES_KEY> Keys(cEntries);
        std::vector<uint32_t> aoffTargets(cEntries);
        for (uint32_t i = 0; i < cEntries; i++)
        {
            const uint8_t *pbEntry = &Dir[offThis + RES_DIR_HEADER_SIZE + i * RES_DIR_ENTRY_SIZE];
            uint32_t const uNameField = peGetU32(pbEntry);
            aoffTargets[i] = peGetU32(pbEntry + 4);
            bool const fNamedField = (uNameField & RES_HIGH_BIT) != 0;
            // The named entries must come first, as counted in the header.
            if (i < cNamed && !fNamedField)
                return malformed(dirDisplay(iLevel, Type, Name) + ": a numbered entry is counted among the named ones");
            if (i >= cNamed && fNamedField)
                return malformed(dirDisplay(iLevel, Type, Name) + ": a named entry is counted among the numbered ones");
            if (!readKey(uNameField, iLevel, Type, Name, Keys[i]))
                return false;
        }
        // Checking the whole list at once catches order, duplicates and characters before any
        // recursion.
        if (!Rules.keys(iLevel, Type, Name, Keys, Problem))
            return malformed(Problem);

        for (uint32_t i = 0; i < cEntries; i++)
        {
            bool const fSubDir = (aoffTargets[i] & RES_HIGH_BIT) != 0;
            if (iLevel < 2)
            {
                if (!fSubDir)
                    return malformed("data where a directory belongs");
                // At level 0 the key becomes the Type. At level 1 the Type passes through and the
                // key becomes the Name. For example, an entry 'HDR_00' under RCDATA leads to
                // readDir(..., 2, RCDATA, 'HDR_00').
                if (!readDir(aoffTargets[i] & ~RES_HIGH_BIT, iLevel + 1, iLevel == 0 ? Keys[i] : Type, Keys[i]))
                    return false;
                continue;
            }
            // At level 2 the target must be a data entry offset with the high bit clear.
            if (fSubDir)
                return malformed("a language entry is not a numbered data entry");
            // Rules.keys has already refused named languages, so uId is the language here.
            if (!readData(aoffTargets[i], Type, Name, Keys[i].uId))
                return false;
        }
        return true;
    }

    // The data entry holds an RVA, not a tree offset, so the image's sections turn it into a file
    // offset.
    bool readData(uint32_t offEntry, const RES_KEY &Type, const RES_KEY &Name, uint16_t uLang)
    {
        if (!need(offEntry, RES_DATA_ENTRY_SIZE, "a data entry"))
            return false;
        RES_ENTRY Entry;
        Entry.Type      = Type;
        Entry.Name      = Name;
        Entry.uLang     = uLang;
        Entry.uCodePage = peGetU32(&Dir[offEntry + 8]);
        uint32_t const uRva = peGetU32(&Dir[offEntry]);
        uint32_t const cb   = peGetU32(&Dir[offEntry + 4]);
        Entry.Data.pFile  = pFile;
        Entry.Data.cbFile = cb;
        // Data of size zero skips the conversion, so its offset stays at its default.
        if (cb && !Img.rvaToFileOffset(uRva, cb, Entry.Data.off))
            return malformed("the data of " + Entry.display() + " lies outside the file's sections");
        Entries.push_back(std::move(Entry));
        return true;
    }
};

} /* anonymous namespace */

// Only printable ASCII of 1 to 255 characters is accepted, and it is upper-cased. So "hdr_00"
// gives 'HDR_00', while "" or a tab gives false.
bool RES_KEY::fromAscii(const std::string &Text, RES_KEY &Key)
{
    Key = RES_KEY();
    Key.fNamed = true;
    for (char ch : Text)
    {
        if (ch < 0x20 || ch > 0x7e)
            return false;
        Key.Name += resUpper((char16_t)ch);
    }
    return !Key.Name.empty() && Key.Name.size() <= 255;
}

std::string RES_KEY::display() const
{
    if (!fNamed)
        return std::to_string(uId);
    std::string Out = "'";
    for (char16_t wc : Name)
    {
        if (wc >= 0x20 && wc < 0x7f)
            Out += (char)wc;
        else
        {
            char szHex[8];
            std::snprintf(szHex, sizeof(szHex), "\\u%04x", (unsigned)wc);
            Out += szHex;
        }
    }
    return Out + "'";
}

std::string RES_ENTRY::display() const
{
    return "resource " + typeDisplay(Type) + "/" + Name.display() + "/" + std::to_string(uLang);
}

// Named keys sort before numbered ones, matching the header split. Numbers sort ascending, with no
// overflow because both are 16-bit. Names compare upper-cased unit by unit and then by length, so
// 'ab' equals 'AB' and 'AB' sorts before 'ABC'.
int resCompareKeys(const RES_KEY &A, const RES_KEY &B)
{
    if (A.fNamed != B.fNamed)
        return A.fNamed ? -1 : 1;
    if (!A.fNamed)
        return (int)A.uId - (int)B.uId;
    size_t const cwc = std::min(A.Name.size(), B.Name.size());
    for (size_t i = 0; i < cwc; i++)
    {
        char16_t const wcA = resUpper(A.Name[i]);
        char16_t const wcB = resUpper(B.Name[i]);
        if (wcA != wcB)
            return wcA < wcB ? -1 : 1;
    }
    return A.Name.size() < B.Name.size() ? -1 : A.Name.size() > B.Name.size() ? 1 : 0;
}

bool ResTreeRules::count(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, size_t cEntries,
                         std::string &Problem)
{
    // The per-directory limit is checked before the running total is increased.
    if (cEntries > RES_MAX_DIR_ENTRIES)
    {
        Problem = dirDisplay(iLevel, Type, Name) + " has " + std::to_string(cEntries) + " entries; at most "
                + std::to_string(RES_MAX_DIR_ENTRIES);
        return false;
    }
    // The total spans every directory checked through this object, so one ResTreeRules serves one
    // whole tree.
    m_cEntries += cEntries;
    if (m_cEntries > RES_MAX_ENTRIES)
    {
        Problem = "more than " + std::to_string(RES_MAX_ENTRIES) + " directory entries in all";
        return false;
    }
    return true;
}

bool ResTreeRules::name(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, size_t cch, std::string &Problem)
{
    if (cch > RES_MAX_NAME_CHARS)
    {
        Problem = dirDisplay(iLevel, Type, Name) + ": a name of " + std::to_string(cch) + " characters; at most "
                + std::to_string(RES_MAX_NAME_CHARS);
        return false;
    }
    // As with entries, the character total accumulates across all names of the tree.
    m_cchNames += cch;
    if (m_cchNames > RES_MAX_NAMES_CHARS)
    {
        Problem = "more than " + std::to_string(RES_MAX_NAMES_CHARS) + " characters of names in all";
        return false;
    }
    return true;
}

bool ResTreeRules::keys(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, const std::vector<RES_KEY> &Keys,
                        std::string &Problem) const
{
    auto problem = [&](const std::string &Why) {
        Problem = dirDisplay(iLevel, Type, Name) + ": " + Why;
        return false;
    };
    // Each key is compared only with its predecessor; strict order between neighbours gives a
    // strictly ascending directory.
    for (size_t i = 0; i < Keys.size(); i++)
    {
        const RES_KEY &Key = Keys[i];
        if (Key.fNamed)
        {
            // A language must be numbered, since it is only ever looked up by number.
            if (iLevel == 2)
                return problem("a language is named, not numbered");
            if (Key.Name.empty())
                return problem("an empty name");
            // Only 0x20 to 0x7e is allowed, the same range fromAscii accepts and display prints
            // unescaped.
            for (char16_t wc : Key.Name)
                if (wc < 0x20 || wc > 0x7e)
                    return problem("the name " + Key.display() + " holds characters other than printable ASCII");
            for (char16_t wc : Key.Name)
                if (wc >= u'a' && wc <= u'z')
                    return problem("the name " + Key.display() + " has lower-case letters, which Windows' lookup"
                                   " never matches");
        }
        if (i == 0)
            continue;
        int const iOrder = resCompareKeys(Keys[i - 1], Key);
        // At the language level a duplicate is reported as the whole resource given twice, not as
        // a directory message.
        if (iOrder == 0 && iLevel == 2)
        {
            Problem = "resource " + typeDisplay(Type) + "/" + Name.display() + "/" + std::to_string(Key.uId)
                    + " is given twice";
            return false;
        }
        if (iOrder == 0)
            return problem(Key.display() + " appears twice");
        // A positive result means the predecessor sorts after this key, which Windows' binary
        // search would miss.
        if (iOrder > 0)
            return problem(Key.display() + " after " + Keys[i - 1].display() + " is out of order");
    }
    return true;
}

bool resReadData(const RES_DATA &Data, std::vector<uint8_t> &Bytes, KP_ERROR &Err)
{
    // The limit applies to in-memory and file-backed data alike.
    if (Data.size() > RES_MAX_READ)
        return kpFail(Err, KP_EXIT_REFUSED, "a resource of " + std::to_string(Data.size()) + " bytes; at most "
                      + std::to_string(RES_MAX_READ) + " are read into memory");
    // Data with no file is held in Bytes and copied out. Otherwise cbFile bytes are read at its
    // file offset.
    if (!Data.pFile)
    {
        Bytes = Data.Bytes;
        return true;
    }
    Bytes.resize(Data.cbFile);
    return Data.pFile->readAt(Data.off, Bytes.data(), Bytes.size(), Err);
}

bool resReadHead(const RES_DATA &Data, uint32_t cbMax, std::vector<uint8_t> &Bytes, KP_ERROR &Err)
{
    // A copy of the descriptor is shortened to min(size, cbMax), so only the head is read. A 1 MiB
    // resource with cbMax 64 reads 64 bytes.
    RES_DATA Head = Data;
    uint32_t const cbHead = std::min<uint32_t>(Head.size(), cbMax);
    if (Head.pFile)
        Head.cbFile = cbHead;
    else
        Head.Bytes.resize(cbHead);
    return resReadData(Head, Bytes, Err);
}

const RES_ENTRY *resFind(const std::vector<RES_ENTRY> &Entries, const RES_KEY &Type, const RES_KEY &Name,
                         uint16_t uLang)
{
    // The name is upper-cased first, so 'hdr_00' finds HDR_00. The Type is compared exactly, and
    // the first match in list order wins.
    RES_KEY Wanted = Name;
    for (char16_t &wc : Wanted.Name)
        wc = resUpper(wc);
    for (const RES_ENTRY &Entry : Entries)
        if (keysEqual(Entry.Type, Type) && keysEqual(Entry.Name, Wanted) && Entry.uLang == uLang)
            return &Entry;
    return nullptr;
}

const RES_ENTRY *resFindNeutral(const std::vector<RES_ENTRY> &Entries, const RES_KEY &Type, const RES_KEY &Name,
                                std::string &Problem)
{
    // A null result with Problem empty means no entry matched. A null result with Problem set
    // means the resource has more than one language.
    Problem.clear();
    RES_KEY Wanted = Name;
    for (char16_t &wc : Wanted.Name)
        wc = resUpper(wc);
    const RES_ENTRY *pFound = nullptr;
    size_t cLangs = 0;
    for (const RES_ENTRY &Entry : Entries)
        if (keysEqual(Entry.Type, Type) && keysEqual(Entry.Name, Wanted))
        {
            // The first match in list order is kept while all matches are counted.
            pFound = pFound ? pFound : &Entry;
            cLangs++;
        }
    if (cLangs <= 1)
        return pFound;
    Problem = "resource " + typeDisplay(Type) + "/" + Wanted.display() + " has " + std::to_string(cLangs)
            + " languages; the one Windows gives the launcher depends on the system's languages";
    return nullptr;
}

bool resReadTree(const std::shared_ptr<const KpFile> &pFile, const PE_IMAGE &Img, std::vector<RES_ENTRY> &Entries,
                 KP_ERROR &Err, const char *pszRole)
{
    const KpFile &File = *pFile;
    Entries.clear();
    PE_DATA_DIR const DirRange = Img.dataDir(PE_DIR_RESOURCE);
    if (DirRange.uRva == 0 || DirRange.cb == 0)
        return true;
    // The fields are initialised in declaration order. offDir starts at 0 and is filled by the
    // next call.
    TREE_READER Reader{ pFile, File, Img, pszRole, 0, DirRange.cb, {}, Entries, Err, false, {}, {} };
    if (!Img.rvaToFileOffset(DirRange.uRva, DirRange.cb, Reader.offDir))
        return Reader.malformed("the resource directory lies outside the file's sections");
    // Either sign of failure empties Entries, so a caller never sees a partial list.
    if (!Reader.readDir(0, 0, RES_KEY(), RES_KEY()) || Reader.fFailed)
    {
        Entries.clear();
        return false;
    }
    return true;
}

bool resLayoutTree(std::vector<RES_ENTRY> &Entries, uint32_t uRva, RES_LAYOUT &Layout, KP_ERROR &Err)
{
    Layout = RES_LAYOUT();
    // The caller's vector is sorted in place, and Layout.aoffData is indexed by the new order. The
    // stable sort keeps equal keys in input order, and the language rule then refuses them as
    // duplicates.
    std::stable_sort(Entries.begin(), Entries.end(), [](const RES_ENTRY &A, const RES_ENTRY &B) {
        int iDiff = resCompareKeys(A.Type, B.Type);
        if (!iDiff)
            iDiff = resCompareKeys(A.Name, B.Name);
        return iDiff ? iDiff < 0 : A.uLang < B.uLang;
    });

    /* Group into the three levels: the start index of each type's and each
     * name's run of entries. */
    struct RUN { size_t iFirst, iEnd; };
    std::vector<RUN> Types, Names;
    std::vector<size_t> aiFirstName;       /* per type: index of its first name run */
    for (size_t i = 0; i < Entries.size(); i++)
    {
        // A new type always starts a new name run, even when its first name equals the previous
        // type's last name.
        bool const fNewType = i == 0 || resCompareKeys(Entries[i - 1].Type, Entries[i].Type) != 0;
        bool const fNewName = fNewType || resCompareKeys(Entries[i - 1].Name, Entries[i].Name) != 0;
        if (fNewType)
        {
            Types.push_back({ i, i });
            aiFirstName.push_back(Names.size());
        }
        if (fNewName)
            Names.push_back({ i, i });
        // Extending the current type run and name run by one entry keeps both runs' ends up to
        // date.
        Types.back().iEnd = Names.back().iEnd = i + 1;
    }
    // This sentinel lets aiFirstName[iType + 1] bound the last type's names too.
    aiFirstName.push_back(Names.size());

    /* Every directory to be written, through the rules the reader applies. */
    ResTreeRules Rules;
    std::string Problem;
    auto keep = [&](unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, const std::vector<RES_KEY> &Keys) {
        if (!Rules.count(iLevel, Type, Name, Keys.size(), Problem))
            return false;
        for (const RES_KEY &Key : Keys)
            if (Key.fNamed && !Rules.name(iLevel, Type, Name, Key.Name.size(), Problem))
                return false;
        return Rules.keys(iLevel, Type, Name, Keys, Problem);
    };
    std::vector<RES_KEY> TypeKeys;
    for (const RUN &Type : Types)
        TypeKeys.push_back(Entries[Type.iFirst].Type);
    // The type directory is checked first. Totals then accumulate per name directory and per
    // type's name directory, as the reader's walk would count them.
    if (!keep(0, RES_KEY(), RES_KEY(), TypeKeys))
        return kpFail(Err, KP_EXIT_REFUSED, Problem);
    for (size_t iType = 0; iType < Types.size(); iType++)
    {
        const RES_KEY &Type = TypeKeys[iType];
        std::vector<RES_KEY> NameKeys;
        for (size_t iName = aiFirstName[iType]; iName < aiFirstName[iType + 1]; iName++)
        {
            const RES_KEY &Name = Entries[Names[iName].iFirst].Name;
            NameKeys.push_back(Name);
            std::vector<RES_KEY> LangKeys;
            for (size_t i = Names[iName].iFirst; i < Names[iName].iEnd; i++)
                LangKeys.push_back(RES_KEY::id(Entries[i].uLang));
            // Each name's language directory is checked before the name directory of its type.
            // That order only changes which limit is reported first.
            if (!keep(2, Type, Name, LangKeys))
                return kpFail(Err, KP_EXIT_REFUSED, Problem);
        }
        if (!keep(1, Type, RES_KEY(), NameKeys))
            return kpFail(Err, KP_EXIT_REFUSED, Problem);
    }

    /* Directories, then data entries, then names, then the data. */
    uint64_t const offTypeDirs = RES_DIR_HEADER_SIZE + (uint64_t)Types.size() * RES_DIR_ENTRY_SIZE;
    // With 2 types and 3 names, the type directories start at 16 + 16 = 32 and the name
    // directories at 32 + 2*16 + 3*8 = 88.
    uint64_t const offNameDirs = offTypeDirs + Types.size() * RES_DIR_HEADER_SIZE + Names.size() * RES_DIR_ENTRY_SIZE;
    // Continuing that example with 4 entries, the data entries start at 88 + 3*16 + 4*8 = 168.
    uint64_t const offDataEntries = offNameDirs + Names.size() * RES_DIR_HEADER_SIZE + Entries.size() * RES_DIR_ENTRY_SIZE;
    // The strings then start at 168 + 4*16 = 232.
    uint64_t const offStrings = offDataEntries + Entries.size() * RES_DATA_ENTRY_SIZE;
    // Each distinct named type and name is counted once, as a 2-byte count plus 2 bytes per
    // character, so 'HDR_00' takes 14 bytes.
    uint64_t cbStrings = 0;
    for (size_t iType = 0; iType < Types.size(); iType++)
    {
        const RES_ENTRY &First = Entries[Types[iType].iFirst];
        if (First.Type.fNamed)
            cbStrings += 2 + 2 * First.Type.Name.size();
        for (size_t iName = aiFirstName[iType]; iName < aiFirstName[iType + 1]; iName++)
            if (Entries[Names[iName].iFirst].Name.fNamed)
                cbStrings += 2 + 2 * Entries[Names[iName].iFirst].Name.Name.size();
    }
    // The data starts 8-aligned after the strings, so 232 + 14 = 246 rounds up to 248.
    uint64_t offData = peAlign(offStrings + cbStrings, RES_DATA_ALIGN);
    // The tree buffer covers only the directories, entries and strings, not the data. The clamp
    // only keeps the size in range before the overflow check below.
    Layout.Tree.assign((size_t)std::min<uint64_t>(offData, UINT32_MAX), 0);
    for (const RES_ENTRY &Entry : Entries)
    {
        // Each entry's data offset counts from the section start, and the next offset is aligned
        // again. A 5-byte entry at 248 puts the next one at 256.
        Layout.aoffData.push_back((uint32_t)std::min<uint64_t>(offData, UINT32_MAX));
        offData = peAlign(offData + Entry.Data.size(), RES_DATA_ALIGN);
    }
    /* Every offset in the tree is 31 bits, and the section must fit in the
     * 32-bit address space of the image after uRva. */
    if (offData >= RES_HIGH_BIT || offData > UINT32_MAX - (uint64_t)uRva)
        return kpFail(Err, KP_EXIT_REFUSED, "the resources do not fit in one image (" + std::to_string(offData >> 20)
                      + " MiB; at most 2047 MiB)");
    // The section size includes the data and its padding.
    Layout.cbSection = (uint32_t)offData;

    uint8_t *pbTree = Layout.Tree.data();
    uint32_t offString = (uint32_t)offStrings;
    // A numbered key is written as its id. A named key gets the high bit and the offset of its
    // string, which is written at offString. Strings are placed in the order keys are put, each
    // type and then its names, matching the tally above.
    auto putKey = [&](uint8_t *pbEntry, const RES_KEY &Key) {
        if (!Key.fNamed)
        {
            pePutU32(pbEntry, Key.uId);
            return;
        }
        pePutU32(pbEntry, RES_HIGH_BIT | offString);
        pePutU16(pbTree + offString, (uint16_t)Key.Name.size());
        for (size_t i = 0; i < Key.Name.size(); i++)
            pePutU16(pbTree + offString + 2 + 2 * i, Key.Name[i]);
        offString += (uint32_t)(2 + 2 * Key.Name.size());
    };
    /* A directory header and its entries; returns the first entry. */
    auto putDirHeader = [&](uint32_t offDir, size_t cNamed, size_t cIds) {
        // Bytes 0 to 11 of the header stay zero from the assign.
        pePutU16(pbTree + offDir + 12, (uint16_t)cNamed);
        pePutU16(pbTree + offDir + 14, (uint16_t)cIds);
        return pbTree + offDir + RES_DIR_HEADER_SIZE;
    };
    auto countNamed = [](size_t c, auto isNamed) {
        size_t cNamed = 0;
        for (size_t i = 0; i < c; i++)
            cNamed += isNamed(i);
        return cNamed;
    };
    // The type count must fit the 16-bit header field.
    if (Types.size() > 0xffff)
        return kpFail(Err, KP_EXIT_REFUSED, "too many resource types");

    // Named types sort first, so the first cNamedTypes entries are exactly the named ones, as the
    // header split requires.
    size_t const cNamedTypes = countNamed(Types.size(), [&](size_t i) { return Entries[Types[i].iFirst].Type.fNamed; });
    uint8_t *pbTypeEntry = putDirHeader(0, cNamedTypes, Types.size() - cNamedTypes);
    // Each cursor walks its region in the same order the region's size was summed, so the regions
    // end exactly where the next begins.
    uint32_t offTypeDir = (uint32_t)offTypeDirs;
    uint32_t offNameDir = (uint32_t)offNameDirs;
    uint32_t offDataEntry = (uint32_t)offDataEntries;
    for (size_t iType = 0; iType < Types.size(); iType++, pbTypeEntry += RES_DIR_ENTRY_SIZE)
    {
        putKey(pbTypeEntry, Entries[Types[iType].iFirst].Type);
        // The high bit marks the target as a subdirectory.
        pePutU32(pbTypeEntry + 4, RES_HIGH_BIT | offTypeDir);

        size_t const iFirstName = aiFirstName[iType];
        size_t const cNames = aiFirstName[iType + 1] - iFirstName;
        // The name count must also fit the 16-bit header field.
        if (cNames > 0xffff)
            return kpFail(Err, KP_EXIT_REFUSED, "too many resources of one type");
        size_t const cNamedNames = countNamed(cNames, [&](size_t i) { return Entries[Names[iFirstName + i].iFirst].Name.fNamed; });
        uint8_t *pbNameEntry = putDirHeader(offTypeDir, cNamedNames, cNames - cNamedNames);
        offTypeDir += (uint32_t)(RES_DIR_HEADER_SIZE + cNames * RES_DIR_ENTRY_SIZE);
        for (size_t iName = iFirstName; iName < iFirstName + cNames; iName++, pbNameEntry += RES_DIR_ENTRY_SIZE)
        {
            RUN const Run = Names[iName];
            putKey(pbNameEntry, Entries[Run.iFirst].Name);
            pePutU32(pbNameEntry + 4, RES_HIGH_BIT | offNameDir);

            // Language directories hold only numbered entries.
            uint8_t *pbLangEntry = putDirHeader(offNameDir, 0, Run.iEnd - Run.iFirst);
            offNameDir += (uint32_t)(RES_DIR_HEADER_SIZE + (Run.iEnd - Run.iFirst) * RES_DIR_ENTRY_SIZE);
            for (size_t i = Run.iFirst; i < Run.iEnd; i++, pbLangEntry += RES_DIR_ENTRY_SIZE)
            {
                pePutU32(pbLangEntry, Entries[i].uLang);
                // The high bit stays clear, which marks this target as a data entry.
                pePutU32(pbLangEntry + 4, offDataEntry);
                uint8_t *pbData = pbTree + offDataEntry;
                // The entry holds the data's RVA. With uRva 0x5000 and offset 248, it holds
                // 0x50F8.
                pePutU32(pbData, uRva + Layout.aoffData[i]);
                pePutU32(pbData + 4, Entries[i].Data.size());
                pePutU32(pbData + 8, Entries[i].uCodePage);
                offDataEntry += RES_DATA_ENTRY_SIZE;
            }
        }
    }
    // The data bytes themselves are not written here; only their section offsets are kept, in
    // Layout.aoffData.
    return true;
}
