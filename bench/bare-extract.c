/*
 * The baseline of the extraction benchmark: the least a program can do to
 * put a payload it carries on disk and prove it there. It finds its RCDATA
 * resource "BIN_00", writes it to the file named on the command line with one
 * call, reads it back in 64 KiB blocks and compares each. The file stays, as
 * the launcher's does: the benchmark removes both outside the timed runs.
 * Exit code 0 when the file matched.
 */
#include <windows.h>
#include <string.h>

static unsigned char g_abBuf[65536];

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    HRSRC hRsrc = FindResourceExW(NULL, MAKEINTRESOURCEW(10), L"BIN_00", 0);
    DWORD const cb = hRsrc ? SizeofResource(NULL, hRsrc) : 0;
    const unsigned char *pb = cb ? (const unsigned char *)LockResource(LoadResource(NULL, hRsrc)) : NULL;
    if (!pb)
        return 3;

    HANDLE hFile = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD cbDone = 0;
    if (hFile == INVALID_HANDLE_VALUE || !WriteFile(hFile, pb, cb, &cbDone, NULL) || cbDone != cb)
        return 4;
    CloseHandle(hFile);

    hFile = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return 5;
    int rc = 0;
    for (DWORD off = 0; off < cb && !rc; off += cbDone)
    {
        DWORD const cbBlock = cb - off < sizeof(g_abBuf) ? cb - off : (DWORD)sizeof(g_abBuf);
        if (!ReadFile(hFile, g_abBuf, cbBlock, &cbDone, NULL) || cbDone != cbBlock)
            rc = 6;
        else if (memcmp(g_abBuf, &pb[off], cbBlock))
            rc = 7;
    }
    CloseHandle(hFile);
    return rc;
}
