/*
 * The run log (--log): one file an administrator reads when a deployment
 * fails. It holds the launcher's own lines, each with a UTC time stamp, and
 * after each installation that package's verbose Windows Installer log, in
 * the order things happened. The file is made before anything is extracted
 * and held with write sharing denied, so that a second run cannot write into
 * it meanwhile; a write that fails is reported once and the run goes on.
 */
#include "KelbStub.h"
#include "KelbStubSecrets.h"

#include <tulo/err.h>
#include <tulo/file.h>
#include <tulo/format.h>
#include <tulo/mem.h>
#include <tulo/message.h>
#include <tulo/stream.h>
#include <tulo/string.h>
#include <tulo/utf16.h>

#include <windows.h>
#include <string.h>

/** Replaces what is there, as msiexec does with its log. */
#define STUB_RUN_LOG_OPEN (RTFILE_O_WRITE | RTFILE_O_DENY_WRITE | RTFILE_O_CREATE_REPLACE \
                           | (UINT64_C(0644) << RTFILE_O_CREATE_MODE_SHIFT))
/** Largest installer log copied into the run log. */
#define STUB_MSI_LOG_MAX  (UINT64_C(64) * 1024 * 1024)

static RTFILE g_hStubRunLog = NIL_RTFILE;
static bool   g_fStubRunLogWriteFailed = false;

static void stubRunLogWrite(const void *pv, size_t cb)
{
    if (g_hStubRunLog == NIL_RTFILE || !cb || g_fStubRunLogWriteFailed)
        return;
    int const rc = RTFileWrite(g_hStubRunLog, pv, cb, nullptr);
    if (RT_FAILURE(rc))
    {
        /* Said once, on standard error: the run log itself cannot say it. */
        g_fStubRunLogWriteFailed = true;
        StubConsoleError("Writing the log file failed: %Rrc", rc);
    }
}

/** Writes cch bytes of text with every line end as CR LF, as Windows tools
 * expect (the installer's own log may have bare line feeds). */
static void stubRunLogWriteLinesAsIs(const char *pch, size_t cch)
{
    /* An installer log of thousands of lines goes out in one write. */
    char *pchCopy = cch > 256 ? (char *)RTMemAlloc(cch * 2) : nullptr;
    if (pchCopy)
    {
        size_t cchCopy = 0;
        for (size_t off = 0; off < cch; off++)
        {
            if (pch[off] == '\n' && (off == 0 || pch[off - 1] != '\r'))
                pchCopy[cchCopy++] = '\r';
            pchCopy[cchCopy++] = pch[off];
        }
        stubRunLogWrite(pchCopy, cchCopy);
        RTMemFree(pchCopy);
        return;
    }
    size_t offStart = 0;
    for (size_t off = 0; off < cch; off++)
        if (pch[off] == '\n')
        {
            size_t const offEnd = off > offStart && pch[off - 1] == '\r' ? off - 1 : off;
            stubRunLogWrite(&pch[offStart], offEnd - offStart);
            stubRunLogWrite("\r\n", 2);
            offStart = off + 1;
        }
    stubRunLogWrite(&pch[offStart], cch - offStart);
}

/** stubRunLogWriteLinesAsIs with the hidden property values masked: every
 * text of the run log passes here, the installer's logs included. */
static void stubRunLogWriteLines(const char *pch, size_t cch)
{
    size_t cchMasked = 0;
    char *pszMasked = StubMaskSecrets(pch, cch, &cchMasked);
    stubRunLogWriteLinesAsIs(pszMasked ? pszMasked : pch, pszMasked ? cchMasked : cch);
    RTMemFree(pszMasked);
}

/** One message as one entry: without the line ends it finishes with. */
static void stubRunLogWriteText(const char *psz)
{
    size_t cch = strlen(psz);
    while (cch && (psz[cch - 1] == '\n' || psz[cch - 1] == '\r'))
        cch--;
    stubRunLogWriteLines(psz, cch);
}

int StubRunLogOpen(const char *pszPath)
{
    int const rc = RTFileOpen(&g_hStubRunLog, pszPath, STUB_RUN_LOG_OPEN);
    if (RT_FAILURE(rc))
    {
        g_hStubRunLog = NIL_RTFILE;
        return StubShowError("Cannot create the log file '%s': %Rrc", pszPath, rc);
    }
    g_fStubRunLogWriteFailed = false;
    return 0;
}

bool StubRunLogIsOpen(void)
{
    return g_hStubRunLog != NIL_RTFILE;
}

void StubRunLogV(const char *pszFormat, va_list va)
{
    if (g_hStubRunLog == NIL_RTFILE)
        return;
    /* The system's own calendar: the runtime's time breakdown would cost the
       launcher more than all of this file. */
    SYSTEMTIME Time;
    GetSystemTime(&Time);
    char szStamp[40];
    size_t const cchStamp = RTFmtBuf(szStamp, sizeof(szStamp), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ ",
                                     Time.wYear, Time.wMonth, Time.wDay, Time.wHour, Time.wMinute, Time.wSecond,
                                     Time.wMilliseconds);
    char *pszText = nullptr;
    va_list vaCopy;
    va_copy(vaCopy, va);
    ptrdiff_t const cch = RTFmtAllocTagV(&pszText, pszFormat, vaCopy, "KelbStub");
    va_end(vaCopy);
    stubRunLogWrite(szStamp, cchStamp);
    stubRunLogWriteText(cch >= 0 && pszText ? pszText : "(no memory for this line)");
    stubRunLogWrite("\r\n", 2);
    RTStrRelease(pszText);
}

void StubRunLog(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    StubRunLogV(pszFormat, va);
    va_end(va);
}

void StubRunLogVerbose(const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    if (g_cVerbosity > 0)
    {
        va_list vaCopy;
        va_copy(vaCopy, va);
        char *pszText = nullptr;
        if (RTFmtAllocTagV(&pszText, pszFormat, vaCopy, "KelbStub") >= 0 && pszText)
        {
            const char *pszShown = StubMaskSecretsText(pszText);
            RTPrintf("%s\n", pszShown);
            StubFreeMasked(pszShown, pszText);
        }
        RTStrRelease(pszText);
        va_end(vaCopy);
    }
    StubRunLogV(pszFormat, va);
    va_end(va);
}

void StubRunLogAppendMsiLog(const char *pszMsiLog, const char *pszPackage)
{
    if (g_hStubRunLog == NIL_RTFILE)
        return;
    RTFILE hFile = NIL_RTFILE;
    int rc = RTFileOpen(&hFile, pszMsiLog, RTFILE_O_READ | RTFILE_O_DENY_NONE | RTFILE_O_OPEN);
    uint64_t cbFile = 0;
    if (RT_SUCCESS(rc))
        rc = RTFileQuerySize(hFile, &cbFile);
    if (RT_SUCCESS(rc) && cbFile > STUB_MSI_LOG_MAX)
        rc = VERR_OUT_OF_RANGE;
    uint8_t *pb = nullptr;
    if (RT_SUCCESS(rc))
    {
        /* Two more zero bytes end the text in either encoding. */
        pb = (uint8_t *)RTMemAllocZ((size_t)cbFile + 2);
        rc = pb ? RTFileRead(hFile, pb, (size_t)cbFile, nullptr) : VERR_NO_MEMORY;
    }
    if (hFile != NIL_RTFILE)
        RTFileClose(hFile);
    if (RT_FAILURE(rc))
    {
        StubRunLog("The Windows Installer log of '%s' cannot be read ('%s'): %Rrc", pszPackage, pszMsiLog, rc);
        RTMemFree(pb);
        return;
    }

    StubRunLog("----- The Windows Installer log of '%s' follows -----", pszPackage);
    /* The installer writes its log in UTF-16 on some systems and in an
       8-bit encoding on others; the run log is UTF-8. */
    if (cbFile >= 2 && pb[0] == 0xff && pb[1] == 0xfe)
    {
        char *pszUtf8 = nullptr;
        rc = RTUtf16ToUtf8Ex((PCRTUTF16)&pb[2], ((size_t)cbFile - 2) / 2, &pszUtf8, 0, nullptr);
        if (RT_SUCCESS(rc))
            stubRunLogWriteLines(pszUtf8, strlen(pszUtf8));
        else
            StubRunLog("The Windows Installer log of '%s' is not valid UTF-16: %Rrc", pszPackage, rc);
        RTStrRelease(pszUtf8);
    }
    else
        stubRunLogWriteLines((const char *)pb, (size_t)cbFile);
    if (cbFile && pb[cbFile - 1] != '\n')
        stubRunLogWrite("\r\n", 2);
    StubRunLog("----- The end of the Windows Installer log of '%s' -----", pszPackage);
    RTMemFree(pb);
}

void StubRunLogClose(void)
{
    if (g_hStubRunLog == NIL_RTFILE)
        return;
    RTFileClose(g_hStubRunLog);
    g_hStubRunLog = NIL_RTFILE;
}
