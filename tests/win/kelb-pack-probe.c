/*
 * Finds resources in its own image the way the launcher does
 * (FindResourceExW on the executable, language 0) and prints, for each, its
 * size and an FNV-1a hash of its bytes: "TYPE/NAME SIZE HASH", or
 * "TYPE/NAME missing". Packed by kelb-pack, it shows that Windows' loader
 * and resource lookup accept the image kelb-pack wrote.
 *
 *   kelb-pack-probe [--own] [RCDATA-NAME]...
 *
 * --own: the icon group 101, the icons, the version and the application
 * manifest that it was linked with. Exit code: the number of missing ones.
 */
/* RT_RCDATA and the other types as wide names, for FindResourceExW. */
#define UNICODE
#include <windows.h>
#include <stdio.h>

static unsigned probeHash(const unsigned char *pb, DWORD cb)
{
    unsigned uHash = 2166136261u;
    for (DWORD i = 0; i < cb; i++)
        uHash = (uHash ^ pb[i]) * 16777619u;
    return uHash;
}

static int probeShow(LPCWSTR pwszType, LPCWSTR pwszName, const char *pszLabel)
{
    HRSRC const hRes = FindResourceExW(NULL, pwszType, pwszName, 0);
    if (!hRes)
    {
        printf("%s missing\n", pszLabel);
        return 1;
    }
    DWORD const cb = SizeofResource(NULL, hRes);
    HGLOBAL const hData = LoadResource(NULL, hRes);
    const unsigned char *pb = hData ? (const unsigned char *)LockResource(hData) : NULL;
    if (!pb)
    {
        printf("%s cannot be loaded\n", pszLabel);
        return 1;
    }
    printf("%s %lu %08x\n", pszLabel, (unsigned long)cb, probeHash(pb, cb));
    return 0;
}

int main(int argc, char **argv)
{
    int cMissing = 0;
    for (int i = 1; i < argc; i++)
    {
        if (strcmp(argv[i], "--own") == 0)
        {
            cMissing += probeShow(RT_GROUP_ICON, MAKEINTRESOURCEW(101), "GROUP_ICON/101");
            cMissing += probeShow(RT_ICON, MAKEINTRESOURCEW(1), "ICON/1");
            cMissing += probeShow(RT_ICON, MAKEINTRESOURCEW(2), "ICON/2");
            cMissing += probeShow(RT_VERSION, MAKEINTRESOURCEW(1), "VERSION/1");
            cMissing += probeShow(RT_MANIFEST, MAKEINTRESOURCEW(1), "MANIFEST/1");
            continue;
        }
        WCHAR wszName[256];
        char szLabel[300];
        if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[i], -1, wszName, 256))
        {
            printf("bad name\n");
            return 255;
        }
        snprintf(szLabel, sizeof(szLabel), "RCDATA/%s", argv[i]);
        cMissing += probeShow(RT_RCDATA, wszName, szLabel);
    }
    fflush(stdout);
    return cMissing;
}
