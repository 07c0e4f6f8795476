/*
 * Writes the seed inputs of stub-pkg-fuzz (stub-pkg-fuzz-input.h) into the
 * directory given: launchers' resources as kelb-pack lays them out, with one
 * or two packages and their settings, and damaged ones of the kinds the
 * launcher must refuse.
 *
 *   stub-pkg-fuzz-write-seeds DIR
 */
#include "KelbStubFormat.h"
#include "stub-pkg-fuzz-input.h"

#include <cstddef>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a zeroed manifest record holding the magic and the package count; the count is cast to 8
// bits, so 256 would be stored as 0.
std::string manifest(unsigned cPackages)
{
    STUB_MANIFEST Manifest{};
    std::memcpy(Manifest.szMagic, STUB_MANIFEST_MAGIC, sizeof(STUB_MANIFEST_MAGIC));
    Manifest.cPackages = (uint8_t)cPackages;
    return std::string((const char *)&Manifest, sizeof(Manifest));
}

/** A header; names as long as their fields or longer lose the terminator. */
std::string header(uint32_t enmArch, const std::string &ResourceName, const std::string &FileName)
{
    // Zero-initialised, so every name shorter than its field keeps a terminator and unused bytes
    // stay zero.
    STUB_PKG_HEADER Header{};
    // The architecture is stored byte by byte, low byte first, whatever the build host's byte
    // order; for example 0x00000100 becomes 00 01 00 00.
    uint8_t const abArch[4] = { (uint8_t)enmArch, (uint8_t)(enmArch >> 8), (uint8_t)(enmArch >> 16),
                                (uint8_t)(enmArch >> 24) };
    std::memcpy(&Header.enmArch, abArch, sizeof(abArch));
    std::memcpy(Header.szResourceName, ResourceName.data(), std::min(ResourceName.size(), sizeof(Header.szResourceName)));
    std::memcpy(Header.szFileName, FileName.data(), std::min(FileName.size(), sizeof(Header.szFileName)));
    return std::string((const char *)&Header, sizeof(Header));
}

/** A settings record: the codes, then the texts present (null: absent). */
std::string settings(uint32_t fFlags, const std::vector<uint32_t> &Success, const std::vector<uint32_t> &Reboot,
                     const char *pszArgs, const char *pszArgsPassive, const char *pszSkipIf,
                     const char *pszHidden = nullptr, uint8_t enmScope = 0)
{
    /* Version 1 unless the record has version 2's fields, as kelb-pack writes it. */
    bool const fV2 = pszHidden || enmScope;
    // Starts as the zeroed fixed part of the record, so any text left out keeps a length of 0 and
    // the counts start at 0.
    std::string Out(fV2 ? STUB_PKG_SETTINGS_V2_SIZE : STUB_PKG_SETTINGS_V1_SIZE, '\0');
    std::memcpy(&Out[0], STUB_PKG_SETTINGS_MAGIC, sizeof(STUB_PKG_SETTINGS_MAGIC));
    // Writes the low 16 bits little-endian; a larger value loses its upper bits.
    auto putU16 = [&](size_t off, size_t u) { Out[off] = (char)(u & 0xff); Out[off + 1] = (char)(u >> 8); };
    putU16(offsetof(STUB_PKG_SETTINGS, uVersion), fV2 ? 2 : 1);
    if (fV2)
        Out[offsetof(STUB_PKG_SETTINGS, enmMsiScope)] = (char)enmScope;
    Out[offsetof(STUB_PKG_SETTINGS, fFlags)] = (char)fFlags;
    Out[offsetof(STUB_PKG_SETTINGS, cSuccessCodes)] = (char)Success.size();
    Out[offsetof(STUB_PKG_SETTINGS, cRebootCodes)] = (char)Reboot.size();
    // The codes follow the fixed part, success codes first and then reboot codes, 4 little-endian
    // bytes each; their counts above are single bytes.
    for (const std::vector<uint32_t> *pList : { &Success, &Reboot })
        for (uint32_t u : *pList)
            for (int i = 0; i < 4; i++)
                Out += (char)(u >> (8 * i));
    // The walk assumes the lengths of the arguments, the passive arguments and the skip condition
    // sit two bytes apart, starting at cbArgs.
    size_t offSize = offsetof(STUB_PKG_SETTINGS, cbArgs);
    for (const char *psz : { pszArgs, pszArgsPassive, pszSkipIf })
    {
        if (psz)
        {
            // The length counts the terminator, so "/S" is stored as 3.
            putU16(offSize, std::strlen(psz) + 1);
            Out += psz;
            Out += '\0';
        }
        // Advances even for an absent text, so each later text still lands in its own length
        // field.
        offSize += 2;
    }
    if (pszHidden)
    {
        putU16(offsetof(STUB_PKG_SETTINGS, cbHiddenProps), std::strlen(pszHidden) + 1);
        Out += pszHidden;
        Out += '\0';
    }
    // Written last, so the record size covers the fixed part, the codes and every appended text.
    putU16(offsetof(STUB_PKG_SETTINGS, cbRecord), Out.size());
    return Out;
}

/** One seed: the control byte and its blocks; a null block is a missing resource. */
struct SEED
{
    const char               *pszName;
    uint8_t                   bCtl;
    // Points at strings owned by main, which must outlive the writing loop; a null entry is
    // written as an absent resource.
    std::vector<const std::string *> Blocks;
};

void appendBlock(std::string &Out, const std::string *pBlock)
{
    // A block must be shorter than 0xffff bytes: the length keeps only 16 bits, and 0xffff itself
    // means absent.
    size_t const cb = pBlock ? pBlock->size() : STUBPKGFUZZ_ABSENT;
    Out += (char)(cb & 0xff);
    Out += (char)(cb >> 8);
    // An absent block contributes only its two length bytes.
    if (pBlock)
        Out += *pBlock;
}

} /* anonymous namespace */

int main(int argc, char **argv)
{
    // Exactly one argument, the output directory, is required; otherwise the exit code is 2.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: stub-pkg-fuzz-write-seeds DIR\n");
        return 2;
    }
    std::string const Dir = argv[1];

    uint8_t const fWow64 = STUBPKGFUZZ_F_WOW64;
    uint8_t const fExtract = STUBPKGFUZZ_F_EXTRACT_ONLY;
    // The directory kind lives in bits 2 and 3 of the control byte: LONG (3) gives 0x0c and ROOT
    // (1) gives 0x04.
    uint8_t const uLong = STUBPKGFUZZ_DIR_LONG << STUBPKGFUZZ_DIR_SHIFT;
    uint8_t const uRoot = STUBPKGFUZZ_DIR_ROOT << STUBPKGFUZZ_DIR_SHIFT;

    std::string const Man1 = manifest(1), Man2 = manifest(2), Man3 = manifest(3);
    // Only the first 8 bytes, so the manifest is shorter than the whole record.
    std::string const ManShort = Man1.substr(0, 8);
    std::string const HdrAll = header(STUB_PKG_ARCH_ALL, "BIN_00", "Product.msi");
    std::string const HdrAmd64 = header(STUB_PKG_ARCH_AMD64, "BIN_00", "Product-amd64.msi");
    std::string const HdrX86 = header(STUB_PKG_ARCH_X86, "BIN_01", "Product-x86.msi");
    std::string const HdrCab = header(STUB_PKG_ARCH_ALL, "BIN_01", "Data1.cab");
    // Cut to 100 bytes, so the header is incomplete.
    std::string const HdrShort = HdrAll.substr(0, 100);
    std::string const HdrNoNameEnd = header(STUB_PKG_ARCH_ALL, std::string(28, 'B'), "a.cab");
    std::string const HdrNoFileEnd = header(STUB_PKG_ARCH_ALL, "BIN_00", std::string(224, 'n'));
    std::string const HdrUp = header(STUB_PKG_ARCH_ALL, "BIN_00", "..\\evil.cab");
    // A 223-byte file name, used together with the long directory so the composed path overflows.
    std::string const HdrLong = header(STUB_PKG_ARCH_ALL, "BIN_00", std::string(219, 'l') + ".msi");
    std::string const Payload0 = "MSI payload of package 0";
    std::string const Payload1 = "CAB payload of package 1";
    std::string const Empty;
    std::string const HdrExe = header(STUB_PKG_ARCH_ALL, "BIN_00", "vc_redist.x64.exe");
    std::string const HdrMsi1 = header(STUB_PKG_ARCH_AMD64, "BIN_01", "Product.msi");
    // Version 1, since neither hidden properties nor a scope are given; it carries two success
    // codes and two reboot codes with the exit-code flag set.
    std::string const SetExe = settings(STUB_PKG_SETTINGS_F_EXIT_CODES, { 0, 1638 }, { 3010, 1641 },
                                        "/install /quiet /norestart", "/install /passive /norestart",
                                        "reg:HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64:Version>=14.30");
    // Hidden properties make this a version 2 record, with the scope stored as well.
    std::string const SetMsi = settings(0, {}, {}, nullptr, nullptr, "msi-product:{8A2D6E3B-4C1F-4E5A-9B7D-0C1E2F3A4B5C}",
                                        "PASSWORD;API_KEY", STUB_MSI_SCOPE_DUAL);
    std::string const SetFile = settings(0, {}, {}, "/S", nullptr, "file:%ProgramFiles%\\Vendor\\x.dll");
    std::string SetBadSize = SetExe;
    // Only the low byte of cbRecord is replaced, so the size field no longer matches the record's
    // real length.
    SetBadSize[offsetof(STUB_PKG_SETTINGS, cbRecord)] = 24;
    std::string const SetBadCond = settings(0, {}, {}, nullptr, nullptr, "reg:HKLM\\");
    // Carries arguments, and it is attached to the .msi package in the settings-msi-args seed.
    std::string const SetMsiArgs = settings(0, {}, {}, "/S", nullptr, nullptr);
    uint8_t const fSet = STUBPKGFUZZ_F_SETTINGS;

    // With fSet, each package takes three blocks (header, payload and settings); a nullptr entry
    // leaves that package without a settings resource.
    SEED const aSeeds[] =
    {
        { "one-all",            0,                  { &Man1, &HdrAll, &Payload0 } },
        { "one-all-extract",    fExtract | uRoot,   { &Man1, &HdrAll, &Payload0 } },
        { "two-by-host",        fWow64,             { &Man2, &HdrAmd64, &Payload0, &HdrX86, &Payload1 } },
        { "two-by-host-x86",    0,                  { &Man2, &HdrAmd64, &Payload0, &HdrX86, &Payload1 } },
        { "msi-and-cab",        fWow64,             { &Man2, &HdrAll, &Payload0, &HdrCab, &Payload1 } },
        { "manifest-short",     0,                  { &ManShort } },
        { "manifest-missing",   0,                  { nullptr, &HdrAll, &Payload0 } },
        { "count-above-headers", fWow64,            { &Man3, &HdrAll, &Payload0 } },
        { "header-short",       0,                  { &Man1, &HdrShort, &Payload0 } },
        { "payload-name-unterminated", 0,           { &Man1, &HdrNoNameEnd, &Payload0 } },
        { "file-name-unterminated", fExtract,       { &Man1, &HdrNoFileEnd, &Payload0 } },
        { "file-name-parent",   0,                  { &Man1, &HdrUp, &Payload0 } },
        { "payload-missing",    0,                  { &Man1, &HdrAll, nullptr } },
        { "payload-empty",      0,                  { &Man1, &HdrAll, &Empty } },
        { "path-too-long",      uLong,              { &Man1, &HdrLong, &Payload0 } },
        { "settings-exe-and-msi", fSet | fWow64,    { &Man2, &HdrExe, &Payload0, &SetExe, &HdrMsi1, &Payload1, &SetMsi } },
        { "settings-file-none", fSet,               { &Man2, &HdrExe, &Payload0, &SetFile, &HdrMsi1, &Payload1, nullptr } },
        { "settings-bad-size",  fSet,               { &Man1, &HdrExe, &Payload0, &SetBadSize } },
        { "settings-bad-condition", fSet,           { &Man1, &HdrExe, &Payload0, &SetBadCond } },
        { "settings-msi-args",  fSet | fWow64,      { &Man2, &HdrExe, &Payload0, nullptr, &HdrMsi1, &Payload1, &SetMsiArgs } },
        { "settings-empty",     fSet,               { &Man1, &HdrExe, &Payload0, &Empty } },
    };
    for (const SEED &Seed : aSeeds)
    {
        // The control byte comes first, then the blocks in their listed order.
        std::string Out(1, (char)Seed.bCtl);
        for (const std::string *pBlock : Seed.Blocks)
            appendBlock(Out, pBlock);
        // Each seed file is named after its entry, inside the directory given.
        std::string const Path = Dir + "/" + Seed.pszName;
        std::FILE *pFile = std::fopen(Path.c_str(), "wb");
        // A short write counts as failure, just as a failed open does.
        bool fOk = pFile && std::fwrite(Out.data(), 1, Out.size(), pFile) == Out.size();
        // A failed close also fails the seed, since buffered data is only flushed at that point.
        if (pFile && std::fclose(pFile) != 0)
            fOk = false;
        if (!fOk)
        {
            std::fprintf(stderr, "stub-pkg-fuzz-write-seeds: cannot write '%s'\n", Path.c_str());
            // The first failure ends the run with exit code 1; seeds already written stay on disk.
            return 1;
        }
    }
    return 0;
}
