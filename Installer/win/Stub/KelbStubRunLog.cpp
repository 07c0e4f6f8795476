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
#include <tulo/errconv.h>
#include <tulo/file.h>
#include <tulo/format.h>
#include <tulo/mem.h>
#include <tulo/pathspecial.h>
#include <tulo/message.h>
#include <tulo/stream.h>
#include <tulo/string.h>
#include <tulo/utf16.h>

#include <windows.h>
#include <string.h>

/** A file of the run's own: what stood at the path was removed first
 * (StubRemoveLogTarget), and a file that appears there meanwhile is not
 * written into. */
#define STUB_RUN_LOG_OPEN (RTFILE_O_WRITE | RTFILE_O_DENY_WRITE | RTFILE_O_CREATE \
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
 * expect (the installer's own log may have bare line feeds), in one write:
 * an installer log has thousands of lines. Without memory for the copy the
 * text goes out as it is, rather than not at all. */
static void stubRunLogWriteLinesAsIs(const char *pch, size_t cch)
{
    char *pchCopy = (char *)RTMemAlloc(cch * 2 + 1);
    if (!pchCopy)
    {
        stubRunLogWrite(pch, cch);
        return;
    }
    size_t cchCopy = 0;
    for (size_t off = 0; off < cch; off++)
    {
        if (pch[off] == '\n' && (off == 0 || pch[off - 1] != '\r'))
            pchCopy[cchCopy++] = '\r';
        pchCopy[cchCopy++] = pch[off];
    }
    stubRunLogWrite(pchCopy, cchCopy);
    RTMemFree(pchCopy);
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

int StubRemoveLogTarget(const char *pszPath, const char *pszWhat)
{
    /* The entry itself, not what a link there points to: a link to another
       file would otherwise have the log written into that file. */
    RTFSOBJINFO Info;
    int rc = RTPathQueryInfoEx(pszPath, &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK);
    if (rc == VERR_FILE_NOT_FOUND || rc == VERR_PATH_NOT_FOUND)
        return 0;
    if (RT_FAILURE(rc))
        return StubShowError("Cannot replace the %s '%s': %Rrc", pszWhat, pszPath, rc);
    /* A symbolic link is a reparse point too. */
    if (Info.Attr.fMode & RTFS_DOS_NT_REPARSE_POINT)
        return StubShowError("The %s '%s' is a link (reparse point): it is not replaced", pszWhat, pszPath);
    if ((Info.Attr.fMode & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY)
        return StubShowError("The %s '%s' is a directory", pszWhat, pszPath);
    rc = RTFileDelete(pszPath);
    if (RT_FAILURE(rc) && rc != VERR_FILE_NOT_FOUND)
        return StubShowError("Cannot replace the %s '%s': %Rrc", pszWhat, pszPath, rc);
    return 0;
}

int StubRunLogOpen(const char *pszPath)
{
    if (StubRemoveLogTarget(pszPath, "log file") != 0)
        return 1;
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

/** UTF-16 text of cwc units as UTF-8 in a new block (RTMemFree), whole: a
 * unit that does not convert (half a surrogate pair) and a NUL, which would
 * end the text for every later reader, each become U+FFFD. */
static int stubRunLogUtf16ToUtf8(PCRTUTF16 pwc, size_t cwc, char **ppszText, size_t *pcchText)
{
    /* Three bytes at most per unit: a pair's four bytes come from two. */
    char *pszText = (char *)RTMemAlloc(cwc * 3 + 1);
    if (!pszText)
        return VERR_NO_MEMORY;
    char *pch = pszText;
    for (size_t i = 0; i < cwc; i++)
    {
        RTUNICP uCp = pwc[i];
        if (uCp >= 0xd800 && uCp <= 0xdbff && i + 1 < cwc && pwc[i + 1] >= 0xdc00 && pwc[i + 1] <= 0xdfff)
            uCp = 0x10000 + ((uCp - 0xd800) << 10) + (pwc[++i] - 0xdc00);
        else if ((uCp >= 0xd800 && uCp <= 0xdfff) || uCp == 0)
            uCp = 0xfffd;
        pch = RTStrWriteCp(pch, uCp);
    }
    *pch = '\0';
    *ppszText = pszText;
    *pcchText = (size_t)(pch - pszText);
    return VINF_SUCCESS;
}

/** Text of cb bytes in the ANSI code page as UTF-8, as above. */
static int stubRunLogAnsiToUtf8(const char *pch, size_t cb, char **ppszText, size_t *pcchText)
{
    if (!cb)
        return stubRunLogUtf16ToUtf8(nullptr, 0, ppszText, pcchText);
    if (cb > INT32_MAX / 2)
        return VERR_OUT_OF_RANGE;
    /* No code page makes more units than bytes. */
    PRTUTF16 pwc = (PRTUTF16)RTMemAlloc(cb * sizeof(RTUTF16));
    if (!pwc)
        return VERR_NO_MEMORY;
    int const cwc = MultiByteToWideChar(CP_ACP, 0, pch, (int)cb, (LPWSTR)pwc, (int)cb);
    int const rc = cwc > 0 ? stubRunLogUtf16ToUtf8(pwc, (size_t)cwc, ppszText, pcchText)
                 : RTErrConvertFromWin32(GetLastError());
    RTMemFree(pwc);
    return rc;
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

    /* The installer writes its log in UTF-16 on some systems and in the ANSI
       code page on others; the run log is UTF-8. */
    char *pszText = nullptr;
    size_t cchText = 0;
    if (cbFile >= 2 && pb[0] == 0xff && pb[1] == 0xfe)
        rc = stubRunLogUtf16ToUtf8((PCRTUTF16)&pb[2], ((size_t)cbFile - 2) / 2, &pszText, &cchText);
    else
        rc = stubRunLogAnsiToUtf8((const char *)pb, (size_t)cbFile, &pszText, &cchText);
    RTMemFree(pb);
    if (RT_FAILURE(rc))
    {
        StubRunLog("The Windows Installer log of '%s' cannot be converted: %Rrc", pszPackage, rc);
        return;
    }
    StubRunLog("----- The Windows Installer log of '%s' follows -----", pszPackage);
    stubRunLogWriteLines(pszText, cchText);
    if (cchText && pszText[cchText - 1] != '\n')
        stubRunLogWrite("\r\n", 2);
    StubRunLog("----- The end of the Windows Installer log of '%s' -----", pszPackage);
    RTMemFree(pszText);
}

void StubRunLogClose(void)
{
    if (g_hStubRunLog == NIL_RTFILE)
        return;
    RTFileClose(g_hStubRunLog);
    g_hStubRunLog = NIL_RTFILE;
}
