/*
 * The memory and string primitives the compiler expects, for executables
 * without the C runtime. Built with -fno-tree-loop-distribute-patterns so
 * that the compiler does not turn these loops back into calls to themselves.
 */
#include <stddef.h>
#include <stdint.h>
#include <cpuid.h>
#include <emmintrin.h>

#include "r3/win/nocrt-internal.h"

extern "C" {

void *memcpy(void *pvDst, const void *pvSrc, size_t cb)
{
    uint8_t *pbDst = (uint8_t *)pvDst;
    const uint8_t *pbSrc = (const uint8_t *)pvSrc;
    while (cb-- > 0)
        *pbDst++ = *pbSrc++;
    return pvDst;
}

void *memmove(void *pvDst, const void *pvSrc, size_t cb)
{
    uint8_t *pbDst = (uint8_t *)pvDst;
    const uint8_t *pbSrc = (const uint8_t *)pvSrc;
    if ((uintptr_t)pbDst - (uintptr_t)pbSrc >= cb)
        while (cb-- > 0)
            *pbDst++ = *pbSrc++;
    else
        while (cb-- > 0)
            pbDst[cb] = pbSrc[cb];
    return pvDst;
}

void *memset(void *pvDst, int ch, size_t cb)
{
    uint8_t *pbDst = (uint8_t *)pvDst;
    while (cb-- > 0)
        *pbDst++ = (uint8_t)ch;
    return pvDst;
}

/* The bytes of cb that the rounds before left, from the first byte of the
   round that differed: they decide the order. */
static inline int rtNoCrtMemCmpBytes(const uint8_t *pb1, const uint8_t *pb2, size_t cb)
{
    for (; cb > 0; cb--, pb1++, pb2++)
        if (*pb1 != *pb2)
            return *pb1 < *pb2 ? -1 : 1;
    return 0;
}

int rtNoCrtMemCmpWords(const void *pv1, const void *pv2, size_t cb)
{
    const uint8_t *pb1 = (const uint8_t *)pv1;
    const uint8_t *pb2 = (const uint8_t *)pv2;
    /* Two machine words a round while they agree. The round ends in a
       single branch back: with one branch to leave and one to go on per
       word, the 32-bit build compared at half the speed of the system's
       memcmp. The loads go one word each through __builtin_memcpy, which
       stays an unaligned load here even without the other builtins (a copy
       of the whole round at once becomes a string move when optimised for
       size). */
    size_t const cbRound = 2 * sizeof(size_t);
    if (cb >= cbRound)
    {
        const uint8_t *const pbStop = pb1 + (cb & ~(cbRound - 1));
        do
        {
            size_t u1a, u1b, u2a, u2b;
            __builtin_memcpy(&u1a, pb1, sizeof(size_t));
            __builtin_memcpy(&u1b, pb1 + sizeof(size_t), sizeof(size_t));
            __builtin_memcpy(&u2a, pb2, sizeof(size_t));
            __builtin_memcpy(&u2b, pb2 + sizeof(size_t), sizeof(size_t));
            if ((u1a ^ u2a) | (u1b ^ u2b))
                break;
            pb1 += cbRound;
            pb2 += cbRound;
        } while (pb1 != pbStop);
        cb -= (size_t)(pb1 - (const uint8_t *)pv1);
    }
    return rtNoCrtMemCmpBytes(pb1, pb2, cb);
}

__attribute__((target("sse2"))) int rtNoCrtMemCmpSse2(const void *pv1, const void *pv2, size_t cb)
{
    const uint8_t *pb1 = (const uint8_t *)pv1;
    const uint8_t *pb2 = (const uint8_t *)pv2;
    /* Two vectors of 16 bytes a round while they agree, with one branch. */
    if (cb >= 32)
    {
        const uint8_t *const pbStop = pb1 + (cb & ~(size_t)31);
        do
        {
            __m128i const xLo = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)pb1),
                                               _mm_loadu_si128((const __m128i *)pb2));
            __m128i const xHi = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(pb1 + 16)),
                                               _mm_loadu_si128((const __m128i *)(pb2 + 16)));
            if (_mm_movemask_epi8(_mm_and_si128(xLo, xHi)) != 0xffff)
                break;
            pb1 += 32;
            pb2 += 32;
        } while (pb1 != pbStop);
        cb -= (size_t)(pb1 - (const uint8_t *)pv1);
    }
    return rtNoCrtMemCmpBytes(pb1, pb2, cb);
}

int memcmp(const void *pv1, const void *pv2, size_t cb)
{
    /* The launcher compares every payload it writes with what it reads back;
       the vector rounds compare it at about three times the speed of the
       words in the 32-bit build. x86-64 always has SSE2; the 32-bit build
       asks the processor once (every Windows that runs on such a processor
       saves the vector registers). */
#if defined(__x86_64__)
    return rtNoCrtMemCmpSse2(pv1, pv2, cb);
#else
    static int volatile s_iSse2 = -1; /* not asked yet; a race only asks twice */
    int iSse2 = s_iSse2;
    if (iSse2 < 0)
    {
        unsigned uEax, uEbx, uEcx, uEdx;
        iSse2 = __get_cpuid(1, &uEax, &uEbx, &uEcx, &uEdx) && (uEdx & bit_SSE2) ? 1 : 0;
        s_iSse2 = iSse2;
    }
    return iSse2 ? rtNoCrtMemCmpSse2(pv1, pv2, cb) : rtNoCrtMemCmpWords(pv1, pv2, cb);
#endif
}

size_t strlen(const char *psz)
{
    const char *pszEnd = psz;
    while (*pszEnd)
        pszEnd++;
    return (size_t)(pszEnd - psz);
}

} /* extern "C" */
