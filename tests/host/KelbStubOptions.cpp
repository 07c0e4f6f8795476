/* Tests of the options record check and writer shared by the launcher and
 * kelb-pack. The records are spelt out byte by byte, little-endian, as a
 * launcher finds them in its resource. */
#include "KelbStubOptions.h"
#include "KelbStubFormat.h"
#include "record-bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using recbytes::BYTES;
using recbytes::first;
using recbytes::with;

/** The options record (record-bytes.h), under a short name for the table. */
BYTES record(uint32_t fFlags, size_t cb = 16)
{
    return recbytes::optionsRecord(fFlags, cb);
}

const char *const g_pszShort    = "is shorter than its header";
const char *const g_pszLong     = "is longer than a launcher reads";
const char *const g_pszMagic    = "does not begin with its magic";
const char *const g_pszVersion  = "has a version this launcher does not know";
const char *const g_pszSize     = "gives a size other than its own";
const char *const g_pszUnknown  = "asks for a setting this launcher does not know";

struct OPTIONS_CASE
{
    const char *pszLabel;
    BYTES       Record;
    const char *pszReason;  /**< nullptr: accepted */
    uint32_t    fFlags;     /**< when accepted */
};

const std::vector<OPTIONS_CASE> g_aCases =
{
    /* Records a launcher uses. */
    { "no-flags",                   record(0),                                  nullptr, 0 },
    { "installer-exit-codes",       record(STUB_OPTIONS_F_INSTALLER_EXIT_CODES), nullptr, 1 },
    { "later-fields-off",           record(1, 24),                              nullptr, 1 },
    { "longest",                    record(1, STUB_OPTIONS_MAX_SIZE),           nullptr, 1 },
    { "longest-no-flags",           record(0, STUB_OPTIONS_MAX_SIZE),           nullptr, 0 },
    /* Length. */
    { "empty",                      {},                                         g_pszShort, 0 },
    { "one-byte",                   first(record(1), 1),                        g_pszShort, 0 },
    { "header-cut",                 first(record(1), 15),                       g_pszShort, 0 },
    { "one-too-long",               record(1, STUB_OPTIONS_MAX_SIZE + 1),       g_pszLong, 0 },
    { "size-field-wraps-to-16",     record(1, 65536 + 16),                      g_pszLong, 0 },
    /* Magic, terminator included. */
    { "all-zero",                   BYTES(16, 0),                               g_pszMagic, 0 },
    { "magic-first-byte",           with(record(1), 0, { 'k' }),                g_pszMagic, 0 },
    { "magic-last-letter",          with(record(1), 6, { 'T' }),                g_pszMagic, 0 },
    { "magic-unterminated",         with(record(1), 7, { '!' }),                g_pszMagic, 0 },
    { "manifest-magic",             with(record(1), 0, { 'K', 'e', 'l', 'b', 'I', 'n', 's', 't' }), g_pszMagic, 0 },
    /* Version. */
    { "version-0",                  with(record(1), 8, { 0, 0 }),               g_pszVersion, 0 },
    { "version-2",                  with(record(1), 8, { 2, 0 }),               g_pszVersion, 0 },
    { "version-high-byte",          with(record(1), 8, { 1, 1 }),               g_pszVersion, 0 },
    { "version-big-endian",         with(record(1), 8, { 0, 1 }),               g_pszVersion, 0 },
    /* The size field against the resource's size. */
    { "size-field-0",               with(record(1), 10, { 0, 0 }),              g_pszSize, 0 },
    { "size-field-15",              with(record(1), 10, { 15, 0 }),             g_pszSize, 0 },
    { "size-field-17",              with(record(1), 10, { 17, 0 }),             g_pszSize, 0 },
    { "size-field-big-endian",      with(record(1), 10, { 0, 16 }),             g_pszSize, 0 },
    { "size-field-16-of-24",        with(record(1, 24), 10, { 16, 0 }),         g_pszSize, 0 },
    { "size-field-24-of-16",        with(record(1), 10, { 24, 0 }),             g_pszSize, 0 },
    /* Settings this launcher does not know: flags and later fields. */
    { "flag-bit-1",                 record(0x00000002),                         g_pszUnknown, 0 },
    { "flag-bit-8-with-known",      record(0x00000101),                         g_pszUnknown, 0 },
    { "flag-bit-31",                record(0x80000000),                         g_pszUnknown, 0 },
    { "flag-big-endian-1",          record(0x01000000),                         g_pszUnknown, 0 },
    { "byte-16-set",                with(record(1, 17), 16, { 1 }),             g_pszUnknown, 0 },
    { "later-field-set-no-flags",   with(record(0, 24), 20, { 0x80 }),          g_pszUnknown, 0 },
    { "last-byte-set",              with(record(0, STUB_OPTIONS_MAX_SIZE), STUB_OPTIONS_MAX_SIZE - 1, { 1 }), g_pszUnknown, 0 },
    /* The first fault found is the one named, in the order above. */
    { "short-and-no-magic",         BYTES(15, 'x'),                             g_pszShort, 0 },
    { "long-and-no-magic",          with(record(1, STUB_OPTIONS_MAX_SIZE + 1), 0, { 'x' }), g_pszLong, 0 },
    { "no-magic-and-version-2",     with(record(1), 0, { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 2, 0 }), g_pszMagic, 0 },
    { "version-2-and-size-wrong",   with(record(1), 8, { 2, 0, 15, 0 }),        g_pszVersion, 0 },
    { "size-wrong-and-unknown-flag", with(record(2), 10, { 17, 0 }),            g_pszSize, 0 },
};

/** Checks a record copied to the end of its own heap block at an offset,
 * so that AddressSanitizer stops any read past it, and checks what the
 * check leaves in the record it fills in. */
void expectCheck(const OPTIONS_CASE &Case, size_t offInBlock)
{
    SCOPED_TRACE(std::string(Case.pszLabel) + " at offset " + std::to_string(offInBlock));
    size_t const cb = Case.Record.size();
    std::unique_ptr<uint8_t[]> pbBlock(new uint8_t[offInBlock + cb]);
    std::memset(pbBlock.get(), 0xee, offInBlock);
    if (cb)
        std::memcpy(pbBlock.get() + offInBlock, Case.Record.data(), cb);

    STUB_OPTIONS Options;
    std::memset(&Options, 0xa5, sizeof(Options));
    const char *pszReason = StubCheckOptions(pbBlock.get() + offInBlock, cb, &Options);
    EXPECT_STREQ(pszReason, Case.pszReason);
    if (pszReason)
    {
        uint8_t const abZero[sizeof(Options)] = {};
        EXPECT_EQ(std::memcmp(&Options, abZero, sizeof(Options)), 0) << "not all zero after a refusal";
        return;
    }
    EXPECT_EQ(std::memcmp(Options.szMagic, "KelbOpt", 8), 0);
    EXPECT_EQ(Options.uVersion, 1u);
    EXPECT_EQ(Options.cbRecord, 16u) << "the size of the fields this source knows";
    EXPECT_EQ(Options.fFlags, Case.fFlags);
}

TEST(StubCheckOptions, Table)
{
    for (const OPTIONS_CASE &Case : g_aCases)
        expectCheck(Case, 0);
}

/* Any alignment: the launcher's resource and kelb-pack's buffer promise none. */
TEST(StubCheckOptions, TableUnaligned)
{
    for (const OPTIONS_CASE &Case : g_aCases)
        for (size_t off : { 1, 2, 3 })
            expectCheck(Case, off);
}

/* ------------------------------------------------------------------------ */

/* The writer: every byte of the record, whatever the struct held before. */
TEST(StubInitOptions, Bytes)
{
    struct { uint32_t fFlags; BYTES Expected; } const aCases[] =
    {
        { 0,          { 'K', 'e', 'l', 'b', 'O', 'p', 't', 0, 1, 0, 16, 0, 0, 0, 0, 0 } },
        { 1,          { 'K', 'e', 'l', 'b', 'O', 'p', 't', 0, 1, 0, 16, 0, 1, 0, 0, 0 } },
        { 0x12345678, { 'K', 'e', 'l', 'b', 'O', 'p', 't', 0, 1, 0, 16, 0, 0x78, 0x56, 0x34, 0x12 } },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.fFlags);
        STUB_OPTIONS Options;
        std::memset(&Options, 0xff, sizeof(Options));
        StubInitOptions(&Options, Case.fFlags);
        auto const *pb = reinterpret_cast<const uint8_t *>(&Options);
        EXPECT_EQ(BYTES(pb, pb + sizeof(Options)), Case.Expected);
    }
}

/* What the writer makes, the check takes back with the same flags; flags
 * the check does not know are written as asked and then refused, so that
 * nothing written is silently dropped. */
TEST(StubInitOptions, CheckReadsItBack)
{
    for (uint32_t iBit = 0; iBit < 32; iBit++)
    {
        uint32_t const fFlags = 1u << iBit;
        SCOPED_TRACE(fFlags);
        STUB_OPTIONS Written, Read;
        StubInitOptions(&Written, fFlags);
        const char *pszReason = StubCheckOptions(&Written, sizeof(Written), &Read);
        if (fFlags & STUB_OPTIONS_F_KNOWN)
        {
            EXPECT_EQ(pszReason, nullptr);
            EXPECT_EQ(Read.fFlags, fFlags);
        }
        else
            EXPECT_STREQ(pszReason, g_pszUnknown);
    }
    STUB_OPTIONS Written, Read;
    StubInitOptions(&Written, 0);
    EXPECT_EQ(StubCheckOptions(&Written, sizeof(Written), &Read), nullptr);
    EXPECT_EQ(Read.fFlags, 0u);
}

} /* anonymous namespace */
