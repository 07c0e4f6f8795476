/* SHA-256: known answers, updates split anywhere, the padding edges, the
 * 64-bit byte count and the hex text. */
#include <tulo/sha256.h>
#include <tulo/err.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {

/* Hex of a digest written here rather than by RTSha256ToString, so that a
 * fault in the text conversion cannot hide a wrong digest or the reverse. */
std::string Hex(const uint8_t *pab, size_t cb = RTSHA256_HASH_SIZE)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string str;
    for (size_t i = 0; i < cb; i++)
    {
        str += s_szDigits[pab[i] >> 4];
        str += s_szDigits[pab[i] & 15];
    }
    return str;
}

std::string OneShot(const void *pv, size_t cb)
{
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    RTSha256(pv, cb, abDigest);
    return Hex(abDigest);
}

/** Feeds the message in pieces ending at the given offsets (and at the end). */
std::string Pieces(const uint8_t *pb, size_t cb, std::initializer_list<size_t> aoffEnds)
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    size_t off = 0;
    for (size_t offEnd : aoffEnds)
    {
        RTSha256Update(&Ctx, pb + off, offEnd - off);
        off = offEnd;
    }
    RTSha256Update(&Ctx, pb + off, cb - off);
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    RTSha256Final(&Ctx, abDigest);
    return Hex(abDigest);
}

/** The message the split and padding tests use: 200 bytes, no two 64-byte
 * blocks alike, so that a block hashed twice or skipped changes the result. */
std::vector<uint8_t> Message200()
{
    std::vector<uint8_t> ab(200);
    for (size_t i = 0; i < ab.size(); i++)
        ab[i] = (uint8_t)(i * 131 + 17);
    return ab;
}

/* Known answers: the empty message, one block, the two-block messages of 448
 * and 896 bits, and a million 'a'. */
TEST(Sha256, KnownAnswers)
{
    std::string const strMillion(1000000, 'a');
    static const struct { const char *psz; const char *pszDigest; } s_aCases[] =
    {
        { "",
          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
          "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1" },
        { nullptr, /* the million */
          "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto &Case : s_aCases)
    {
        const char *psz = Case.psz ? Case.psz : strMillion.c_str();
        size_t const cch = strlen(psz);
        SCOPED_TRACE(cch);
        EXPECT_EQ(OneShot(psz, cch), Case.pszDigest);
        EXPECT_EQ(Pieces((const uint8_t *)psz, cch, {}), Case.pszDigest);
    }
}

/* Lengths on either side of 55/56 (the last length whose padding fits its
 * own block, and the first that needs another) and of the block boundaries. */
TEST(Sha256, PaddingEdges)
{
    std::vector<uint8_t> const ab = Message200();
    static const struct { size_t cb; const char *pszDigest; } s_aCases[] =
    {
        {   1, "4a64a107f0cb32536e5bce6c98c393db21cca7f4ea187ba8c4dca8b51d4ea80a" },
        {  54, "062c8cbf558ef611460f937af8cc068eaec095599b7ab5d1af6dd40f84b356cf" },
        {  55, "59aaae80b8e7958f5757b4ac9274f1fd57ec0dc7aa8349319102316781b92006" },
        {  56, "dca902d31487ffab357ce36cc5abc6947fbb69127ec04c468ba5687268c4bf7c" },
        {  57, "ca0042f1f8b6a02ba5a30af121a9b69daa34b07bb22b2b320c05abe21df875a0" },
        {  63, "b8e655e9e7ad413b96f0a371eb1d6db71dcca27f4eee35892517cbe4bfaa6f9a" },
        {  64, "e5146be62accc56709594cb45c651b361df94f622cbb09b91ea3ca7a2060bd53" },
        {  65, "4b6c6774f0cbcd776a90e187b9494e04ca880c0afe3ea1c5cad51c8bbcb41f74" },
        { 119, "3244509f8746f6fb511ca8a72a292a4d7d12e456cce283c03f169dbbcb0d512e" },
        { 120, "c5236e50172da3b69c903dcd3b3bb8ce855182f79364d1b59ed36367aa25e468" },
        { 121, "2a6c4ca54a436f1578c38ea6f16047e4c5919b8b9efc2612f32a0e7f178d1352" },
        { 127, "b4f5398bf618d741f2ab0f6e2fcde06f4949c20d476b5f6e1d4bf8618bc8973a" },
        { 128, "ed045c7c319e0c9286e1dea21c80bfd4a08eca43e02e13ee8a7a2c8b4b2baec9" },
        { 129, "d6f2fca0407b3f98c9ce29ae92a6cdf489506450fdbb29172f6b18987bc685db" },
        { 183, "2d01c3b194556ba9a3989f35886f34cc9dd1e8831d9dcd63196c605d54ba696a" },
        { 184, "d45f3e999af00bc3cc64a6fcd2c5c84713d90d03deeec5aa1a846834a8507fbb" },
        { 191, "00af7b33f72858e0d223bbcee20ef162437e564eb44efe4162a9bbbb3c0004d6" },
        { 192, "7776a75a86892f7da72a4ea8251b900cfcc38a93fd27894d16560bd3587a287a" },
        { 200, "13475518cdfab8416d6b77c1ed10712f1eddcaa6d053fe954cf46cbff206df1c" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.cb);
        EXPECT_EQ(OneShot(ab.data(), Case.cb), Case.pszDigest);
    }
}

/* Every length from 0 to 200 at once: the digest of the 201 digests laid end
 * to end, against the same computed by an independent implementation. */
TEST(Sha256, EveryLengthUpTo200)
{
    std::vector<uint8_t> const ab = Message200();
    std::vector<uint8_t> abDigests((ab.size() + 1) * RTSHA256_HASH_SIZE);
    for (size_t cb = 0; cb <= ab.size(); cb++)
        RTSha256(ab.data(), cb, &abDigests[cb * RTSHA256_HASH_SIZE]);
    EXPECT_EQ(OneShot(abDigests.data(), abDigests.size()),
              "8d6faf772c5e01ebbfb6849eace097f93ea063d1562a5b508967bb347f988d98");
}

/* Two updates split at every point, and three at every pair of points: each
 * piece starts and ends at every offset within a block. */
TEST(Sha256, EverySplitPoint)
{
    std::vector<uint8_t> const ab = Message200();
    const char * const pszExpect = "13475518cdfab8416d6b77c1ed10712f1eddcaa6d053fe954cf46cbff206df1c";
    for (size_t i = 0; i <= ab.size(); i++)
        ASSERT_EQ(Pieces(ab.data(), ab.size(), { i }), pszExpect) << "split at " << i;
    for (size_t i = 0; i <= ab.size(); i++)
        for (size_t j = i; j <= ab.size(); j++)
            ASSERT_EQ(Pieces(ab.data(), ab.size(), { i, j }), pszExpect) << "split at " << i << " and " << j;
}

TEST(Sha256, ByteAtATimeAndEmptyUpdates)
{
    std::vector<uint8_t> const ab = Message200();
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, nullptr, 0);
    for (size_t i = 0; i < ab.size(); i++)
    {
        RTSha256Update(&Ctx, &ab[i], 1);
        RTSha256Update(&Ctx, nullptr, 0);
        RTSha256Update(&Ctx, &ab[i], 0);
    }
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    RTSha256Final(&Ctx, abDigest);
    EXPECT_EQ(Hex(abDigest), "13475518cdfab8416d6b77c1ed10712f1eddcaa6d053fe954cf46cbff206df1c");

    /* A spent context starts over after Init. */
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, "abc", 3);
    RTSha256Final(&Ctx, abDigest);
    EXPECT_EQ(Hex(abDigest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

/* Inputs of some megabytes, in one call and in pieces of sizes that keep
 * moving the block offset, as a reader with an odd buffer size would. */
TEST(Sha256, LargeInputsInPieces)
{
    struct LARGE { std::vector<uint8_t> ab; const char *pszDigest; };
    std::vector<LARGE> aCases(2);
    aCases[0].ab.assign(1000000, 'a');
    aCases[0].pszDigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    aCases[1].ab.resize(3 * 1024 * 1024 + 13);
    for (size_t i = 0; i < aCases[1].ab.size(); i++)
        aCases[1].ab[i] = (uint8_t)((uint64_t)i * 2654435761u >> 13);
    aCases[1].pszDigest = "fb7c2adcfc8155cfddd3f422b3457b537d567e4db503891372d763f45af7ea15";

    static const size_t s_acbPieces[] = { 1, 55, 56, 63, 64, 65, 4093, 65536, 65537 };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.ab.size());
        EXPECT_EQ(OneShot(Case.ab.data(), Case.ab.size()), Case.pszDigest);
        RTSHA256CONTEXT Ctx;
        RTSha256Init(&Ctx);
        size_t off = 0;
        for (size_t iPiece = 0; off < Case.ab.size(); iPiece++)
        {
            size_t const cb = RT_MIN(s_acbPieces[iPiece % RT_ELEMENTS(s_acbPieces)], Case.ab.size() - off);
            RTSha256Update(&Ctx, &Case.ab[off], cb);
            off += cb;
        }
        EXPECT_EQ(Ctx.cbMessage, (uint64_t)Case.ab.size());
        uint8_t abDigest[RTSHA256_HASH_SIZE];
        RTSha256Final(&Ctx, abDigest);
        EXPECT_EQ(Hex(abDigest), Case.pszDigest);
    }
}

/* The byte count carries past 4 GiB even where size_t has 32 bits. Hashing
 * that much is too slow for a unit test, so the count is preset. */
TEST(Sha256, ByteCountCarriesPast4GiB)
{
    std::vector<uint8_t> const ab = Message200();
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    Ctx.cbMessage = UINT64_C(0xffffffc0);     /* a block boundary below 4 GiB */
    RTSha256Update(&Ctx, ab.data(), 100);
    EXPECT_EQ(Ctx.cbMessage, UINT64_C(0x100000024));
    RTSha256Update(&Ctx, ab.data(), 100);
    EXPECT_EQ(Ctx.cbMessage, UINT64_C(0x100000088));
}

/* The last block ends with the 64-bit bit count, most significant byte
 * first. With the count preset, the digest of "abc" must equal the chaining
 * value after hashing by hand the one block the padding should produce; the
 * block function itself is checked by the known answers. */
TEST(Sha256, LengthFieldIsSixtyFourBits)
{
    static const uint64_t s_acbPresets[] = { 0, UINT64_C(0x100000000), UINT64_C(0x123456789abcde00),
                                             UINT64_C(0x1fffffffffffffc0) };
    for (uint64_t cbPreset : s_acbPresets)
    {
        SCOPED_TRACE(cbPreset);
        RTSHA256CONTEXT Ctx;
        RTSha256Init(&Ctx);
        Ctx.cbMessage = cbPreset;
        RTSha256Update(&Ctx, "abc", 3);
        uint8_t abDigest[RTSHA256_HASH_SIZE];
        RTSha256Final(&Ctx, abDigest);

        uint8_t abBlock[64] = { 'a', 'b', 'c', 0x80 };
        uint64_t const cBits = (cbPreset + 3) * 8;
        for (unsigned i = 0; i < 8; i++)
            abBlock[56 + i] = (uint8_t)(cBits >> (56 - 8 * i));
        RTSHA256CONTEXT CtxByHand;
        RTSha256Init(&CtxByHand);
        RTSha256Update(&CtxByHand, abBlock, sizeof(abBlock));
        uint8_t abExpect[RTSHA256_HASH_SIZE];
        for (unsigned i = 0; i < RTSHA256_HASH_SIZE; i++)
            abExpect[i] = (uint8_t)(CtxByHand.au32H[i / 4] >> (24 - 8 * (i % 4)));
        EXPECT_EQ(Hex(abDigest), Hex(abExpect));
        if (!cbPreset)
        {
            EXPECT_EQ(Hex(abDigest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        }
    }
}

TEST(Sha256, ToStringWritesLowerCaseHex)
{
    static const struct { uint8_t bFirst, bStep; const char *psz; } s_aCases[] =
    {
        { 0x00, 0x00, "0000000000000000000000000000000000000000000000000000000000000000" },
        { 0xff, 0x00, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff" },
        { 0x01, 0x22, "0123456789abcdef1133557799bbddff21436587a9cbed0f31537597b9dbfd1f" },
        { 0xfe, 0xef, "feeddccbbaa9988776655443322110ffeeddccbbaa99887766554433221100ef" },
    };
    for (const auto &Case : s_aCases)
    {
        uint8_t abDigest[RTSHA256_HASH_SIZE];
        for (unsigned i = 0; i < RTSHA256_HASH_SIZE; i++)
            abDigest[i] = (uint8_t)(Case.bFirst + i * Case.bStep);
        char szDigest[RTSHA256_DIGEST_LEN + 8];
        memset(szDigest, 'x', sizeof(szDigest));
        ASSERT_EQ(RTSha256ToString(abDigest, szDigest, RTSHA256_DIGEST_LEN + 1), VINF_SUCCESS);
        EXPECT_STREQ(szDigest, Case.psz);
        EXPECT_EQ(Hex(abDigest), Case.psz);
        EXPECT_EQ(szDigest[RTSHA256_DIGEST_LEN + 1], 'x');
    }
}

TEST(Sha256, ToStringBufferSizes)
{
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    RTSha256("abc", 3, abDigest);
    static const struct { size_t cch; int rc; } s_aCases[] =
    {
        { 0, VERR_BUFFER_OVERFLOW }, { 1, VERR_BUFFER_OVERFLOW }, { 2, VERR_BUFFER_OVERFLOW },
        { 63, VERR_BUFFER_OVERFLOW }, { 64, VERR_BUFFER_OVERFLOW }, { 65, VINF_SUCCESS }, { 66, VINF_SUCCESS },
        { 100, VINF_SUCCESS },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.cch);
        char szBuf[101];
        memset(szBuf, 'x', sizeof(szBuf));
        EXPECT_EQ(RTSha256ToString(abDigest, szBuf, Case.cch), Case.rc);
        if (Case.rc == VINF_SUCCESS)
        {
            EXPECT_STREQ(szBuf, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        }
        else if (Case.cch)
        {
            EXPECT_EQ(szBuf[0], '\0'); /* an empty string, not a cut-off digest */
        }
        /* Nothing beyond the digest and its terminator is written, nor
         * beyond the first byte when it does not fit. */
        size_t const cbWritten = Case.rc == VINF_SUCCESS ? RTSHA256_DIGEST_LEN + 1 : RT_MIN(Case.cch, (size_t)1);
        for (size_t i = cbWritten; i < sizeof(szBuf); i++)
            ASSERT_EQ(szBuf[i], 'x') << i;
    }
    /* No buffer at all is only too small. */
    EXPECT_EQ(RTSha256ToString(abDigest, nullptr, 0), VERR_BUFFER_OVERFLOW);
}

TEST(Sha256, ToStringRejectsBadPointers)
{
    uint8_t abDigest[RTSHA256_HASH_SIZE] = {};
    char szBuf[RTSHA256_DIGEST_LEN + 1];
    memset(szBuf, 'x', sizeof(szBuf));
    EXPECT_EQ(RTSha256ToString(nullptr, szBuf, sizeof(szBuf)), VERR_INVALID_POINTER);
    EXPECT_EQ(szBuf[0], 'x');
    EXPECT_EQ(RTSha256ToString(abDigest, nullptr, sizeof(szBuf)), VERR_INVALID_POINTER);
    EXPECT_EQ(RTSha256ToString(abDigest, (char *)(uintptr_t)0x10, sizeof(szBuf)), VERR_INVALID_POINTER);
}

} /* anonymous namespace */
