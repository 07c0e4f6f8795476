/*
 * The memory and string primitives the compiler expects, for executables
 * without the C runtime. Built with -fno-tree-loop-distribute-patterns so
 * that the compiler does not turn these loops back into calls to themselves.
 */
#include <stddef.h>
#include <stdint.h>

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

int memcmp(const void *pv1, const void *pv2, size_t cb)
{
    const uint8_t *pb1 = (const uint8_t *)pv1;
    const uint8_t *pb2 = (const uint8_t *)pv2;
    /* Two machine words a round while they agree (the launcher compares
       every payload it writes with what it reads back). The round ends in
       a single branch back: with one branch to leave and one to go on per
       word, the 32-bit build compared at half the speed of the system's
       memcmp. The bytes of the first differing round, and the tail, decide
       the order. The loads go one word each through __builtin_memcpy, which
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
    for (; cb > 0; cb--, pb1++, pb2++)
        if (*pb1 != *pb2)
            return *pb1 < *pb2 ? -1 : 1;
    return 0;
}

size_t strlen(const char *psz)
{
    const char *pszEnd = psz;
    while (*pszEnd)
        pszEnd++;
    return (size_t)(pszEnd - psz);
}

} /* extern "C" */
