/*
 * The default output interface of the loggers: the runtime's file functions
 * on the file handle in the logger record (the interface's user value).
 * Operations on the handle do nothing while no file is open.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/file.h>

static int rtLogFileIfOpen(PCRTLOGOUTPUTIF pIf, void *pvUser, const char *pszFilename, uint32_t fFlags)
{
    (void)pIf;
    // The user value is the logger record; the handle is stored only when the open succeeds, so a
    // failed open leaves hFile as it was.
    PRTLOGGER pLogger = (PRTLOGGER)pvUser;
    RTFILE hFile = NIL_RTFILE;
    int const rc = RTFileOpen(&hFile, pszFilename, fFlags);
    if (RT_SUCCESS(rc))
        pLogger->hFile = hFile;
    return rc;
}

static int rtLogFileIfClose(PCRTLOGOUTPUTIF pIf, void *pvUser)
{
    (void)pIf;
    PRTLOGGER pLogger = (PRTLOGGER)pvUser;
    RTFILE const hFile = pLogger->hFile;
    if (hFile == NIL_RTFILE)
        return VINF_SUCCESS;
    // The handle is reset before closing, so even when the close fails, later operations see no
    // open file.
    pLogger->hFile = NIL_RTFILE;
    return RTFileClose(hFile);
}

static int rtLogFileIfDelete(PCRTLOGOUTPUTIF pIf, void *pvUser, const char *pszFilename)
{
    (void)pIf;
    (void)pvUser;
    return RTFileDelete(pszFilename);
}

static int rtLogFileIfRename(PCRTLOGOUTPUTIF pIf, void *pvUser, const char *pszSrc, const char *pszDst, uint32_t fFlags)
{
    (void)pIf;
    (void)pvUser;
    return RTFileRename(pszSrc, pszDst, fFlags);
}

static int rtLogFileIfQuerySize(PCRTLOGOUTPUTIF pIf, void *pvUser, uint64_t *pcbSize)
{
    (void)pIf;
    PRTLOGGER pLogger = (PRTLOGGER)pvUser;
    *pcbSize = 0;
    if (pLogger->hFile == NIL_RTFILE)
        return VINF_SUCCESS;
    return RTFileQuerySize(pLogger->hFile, pcbSize);
}

static int rtLogFileIfWrite(PCRTLOGOUTPUTIF pIf, void *pvUser, const void *pvBuf, size_t cbWrite, size_t *pcbWritten)
{
    (void)pIf;
    PRTLOGGER pLogger = (PRTLOGGER)pvUser;
    // With no file, the write succeeds and reports 0 bytes written.
    if (pLogger->hFile == NIL_RTFILE)
    {
        if (pcbWritten)
            *pcbWritten = 0;
        return VINF_SUCCESS;
    }
    return RTFileWrite(pLogger->hFile, pvBuf, cbWrite, pcbWritten);
}

static int rtLogFileIfFlush(PCRTLOGOUTPUTIF pIf, void *pvUser)
{
    (void)pIf;
    PRTLOGGER pLogger = (PRTLOGGER)pvUser;
    if (pLogger->hFile == NIL_RTFILE)
        return VINF_SUCCESS;
    return RTFileFlush(pLogger->hFile);
}

// The initialiser is positional, so these functions must stay in the order of the RTLOGOUTPUTIF
// members.
const RTLOGOUTPUTIF g_RTLogFileOutputIf =
{
    rtLogFileIfOpen,
    rtLogFileIfClose,
    rtLogFileIfDelete,
    rtLogFileIfRename,
    rtLogFileIfQuerySize,
    rtLogFileIfWrite,
    rtLogFileIfFlush,
};
