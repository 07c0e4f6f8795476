/*
 * A second process that tries to change what a running launcher holds, for
 * the launcher's end-to-end tests. Each command tries one thing and says
 * whether the system let it:
 *
 *   tamper.exe write PATH          open PATH for writing
 *   tamper.exe create PATH         create the new file PATH and write to it
 *   tamper.exe delete PATH         delete PATH (a file or an empty directory)
 *   tamper.exe rename PATH NEW     rename or move PATH to NEW
 *   tamper.exe hardlink PATH LINK  make LINK a hard link to PATH and open it for writing
 *   tamper.exe hold PATH MS        open PATH for reading, without sharing delete, for MS milliseconds
 *   tamper.exe kill PID CODE       end process PID at once with exit code CODE, as a crash or a
 *                                  task manager would: none of its own code runs afterwards
 *   tamper.exe acl PATH            read the access list of PATH as another process sees it
 *   tamper.exe sd PATH             read owner, access list and mandatory label of PATH
 *   tamper.exe token               whether this program's token is elevated
 *
 * Prints "allowed" and exits 0 when the operation worked, prints "denied" with
 * the error and exits 1 when it did not; 2 for a usage error. acl prints,
 * instead of "allowed", the list as text (SDDL: "D:", its flags, then each
 * entry in parentheses) on one line and the SID of the user this program runs
 * as on the next. sd prints the owner, the list and the label the same way
 * ("O:", "D:", "S:"), token "elevated" or "limited".
 */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

static int report(BOOL fOk)
{
    if (fOk)
    {
        printf("allowed\n");
        return 0;
    }
    printf("denied %lu\n", GetLastError());
    return 1;
}

static int openForWrite(const wchar_t *pwszPath)
{
    HANDLE hFile = CreateFileW(pwszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return report(FALSE);
    /* Opening is not enough to prove anything: write one byte. */
    DWORD cbWritten = 0;
    BOOL fOk = WriteFile(hFile, "X", 1, &cbWritten, NULL) && cbWritten == 1;
    CloseHandle(hFile);
    return report(fOk);
}

static int printAcl(const wchar_t *pwszPath, SECURITY_INFORMATION fInfo)
{
    BYTE abSd[4096];
    DWORD cbNeeded = 0;
    LPWSTR pwszSddl = NULL;
    if (   !GetFileSecurityW(pwszPath, fInfo, abSd, sizeof(abSd), &cbNeeded)
        || !ConvertSecurityDescriptorToStringSecurityDescriptorW(abSd, SDDL_REVISION_1, fInfo, &pwszSddl, NULL))
        return report(FALSE);

    HANDLE hToken = NULL;
    union
    {
        TOKEN_USER User;
        BYTE       ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } u;
    DWORD cbUser = 0;
    LPWSTR pwszUser = NULL;
    BOOL fOk = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)
            && GetTokenInformation(hToken, TokenUser, &u, sizeof(u), &cbUser)
            && ConvertSidToStringSidW(u.User.User.Sid, &pwszUser);
    if (hToken)
        CloseHandle(hToken);
    if (fOk)
        printf("%ls\n%ls\n", pwszSddl, pwszUser);
    else
        report(FALSE);
    if (pwszUser)
        LocalFree(pwszUser);
    LocalFree(pwszSddl);
    return fOk ? 0 : 1;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && !wcscmp(argv[1], L"write"))
        return openForWrite(argv[2]);
    if (argc == 3 && !wcscmp(argv[1], L"create"))
    {
        HANDLE hFile = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        if (hFile == INVALID_HANDLE_VALUE)
            return report(FALSE);
        DWORD cbWritten = 0;
        BOOL fOk = WriteFile(hFile, "planted\r\n", 9, &cbWritten, NULL) && cbWritten == 9;
        CloseHandle(hFile);
        return report(fOk);
    }
    if (argc == 3 && !wcscmp(argv[1], L"delete"))
    {
        DWORD fAttr = GetFileAttributesW(argv[2]);
        if (fAttr != INVALID_FILE_ATTRIBUTES && (fAttr & FILE_ATTRIBUTE_DIRECTORY))
            return report(RemoveDirectoryW(argv[2]));
        return report(DeleteFileW(argv[2]));
    }
    if (argc == 4 && !wcscmp(argv[1], L"rename"))
        return report(MoveFileExW(argv[2], argv[3], 0));
    if (argc == 4 && !wcscmp(argv[1], L"hardlink"))
    {
        if (!CreateHardLinkW(argv[3], argv[2], NULL))
            return report(FALSE);
        return openForWrite(argv[3]);
    }
    if (argc == 4 && !wcscmp(argv[1], L"hold"))
    {
        HANDLE hFile = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (hFile == INVALID_HANDLE_VALUE)
            return report(FALSE);
        printf("holding\n");
        fflush(stdout);
        Sleep((DWORD)_wtoi(argv[3]));
        CloseHandle(hFile);
        return report(TRUE);
    }
    if (argc == 4 && !wcscmp(argv[1], L"kill"))
    {
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (DWORD)_wtoi(argv[2]));
        if (!hProcess)
            return report(FALSE);
        BOOL fOk = TerminateProcess(hProcess, (UINT)_wtoi(argv[3]))
                && WaitForSingleObject(hProcess, 30000) == WAIT_OBJECT_0;
        CloseHandle(hProcess);
        return report(fOk);
    }
    if (argc == 3 && !wcscmp(argv[1], L"acl"))
        return printAcl(argv[2], DACL_SECURITY_INFORMATION);
    if (argc == 3 && !wcscmp(argv[1], L"sd"))
        return printAcl(argv[2], OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION);
    if (argc == 2 && !wcscmp(argv[1], L"token"))
    {
        HANDLE hToken = NULL;
        TOKEN_ELEVATION Elevation;
        DWORD cbRet = 0;
        if (   !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)
            || !GetTokenInformation(hToken, TokenElevation, &Elevation, sizeof(Elevation), &cbRet))
            return report(FALSE);
        CloseHandle(hToken);
        printf("%s\n", Elevation.TokenIsElevated ? "elevated" : "limited");
        return 0;
    }
    fwprintf(stderr, L"usage: tamper.exe write|create|delete|rename|hardlink|hold|kill|acl|sd|token ...\n");
    return 2;
}
