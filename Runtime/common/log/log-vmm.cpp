/*
 * The hypervisor output channels. A hypervisor that offers them catches the
 * processor identification instruction with the leaf "Kelb" and reads the
 * text from ESI and its length from EDX; EBX says which channel. Elsewhere
 * the instruction only answers with some leaf's data, which is ignored, and
 * the text is lost, as it would be without a listener.
 */
#include "common/log/log-internal.h"

/** "Kelb", first letter in the most significant byte. */
#define RTLOG_VMM_LEAF      UINT32_C(0x4b656c62)
#define RTLOG_VMM_FUNCTION  UINT32_C(0xc0de0002)

void rtLogWriteVmm(const char *pch, size_t cch, bool fRelease)
{
#if defined(__i386__) || defined(__x86_64__)
    /* Each call passes at most 4 GiB less one byte; longer texts go in pieces. */
    while (cch)
    {
        uint32_t const cbChunk = cch > UINT32_C(0xfffffff0) ? UINT32_C(0xfffffff0) : (uint32_t)cch;
        uint32_t uEax = RTLOG_VMM_LEAF;
        uint32_t uEbx = fRelease ? 1 : 0;
        uint32_t uEcx = RTLOG_VMM_FUNCTION;
        uint32_t uEdx = cbChunk;
        __asm__ __volatile__("cpuid"
                             : "+a"(uEax), "+b"(uEbx), "+c"(uEcx), "+d"(uEdx)
                             : "S"(pch)
                             : "memory");
        pch += cbChunk;
        cch -= cbChunk;
    }
#else
    (void)pch;
    (void)cch;
    (void)fRelease;
#endif
}
