/*
 * Fuzz target of kelb-pack's package reader: damaged .msi files read as
 * 'list' reads a package inside a launcher (a temporary copy, read by libmsi
 * in a child process of its own: msi-reader.h). libmsi crashes on such
 * files; kelb-pack must not. It checks, besides the sanitizers' findings in
 * kelb-pack itself:
 * - reading a package never fails kelb-pack's run: it gives the package's
 *   information, or one line saying why not;
 * - a reason is the reader's own or one of how the reader ended (a
 *   malformed answer included: on some packages libmsi overwrites the
 *   reader's heap, strings kelb-pack holds among them), never that it ended
 *   without one;
 * - information read has a platform and its names sorted, and it encodes
 *   and decodes to itself.
 * Any broken rule traps. Seeds: the fixture package as wixl builds it, and
 * with the damages that crash libmsi (kelb-pack-msi-damage.h).
 */
#include "file-io.h"
#include "msi-info-wire.h"
#include "msi-info.h"

#include <algorithm>
#include <cstring>
#include <string>

#define CHECK(expr) do { if (!(expr)) __builtin_trap(); } while (0)

namespace {

bool startsWith(const std::string &Text, const char *psz)
{
    return Text.rfind(psz, 0) == 0;
}

bool sameInfo(const MSI_INFO &A, const MSI_INFO &B)
{
    return A.Problem == B.Problem && A.Platform == B.Platform && A.Languages == B.Languages
        && A.ProductName == B.ProductName && A.ProductCode == B.ProductCode && A.ProductVersion == B.ProductVersion
        && A.UpgradeCode == B.UpgradeCode && A.Manufacturer == B.Manufacturer && A.AllUsers == B.AllUsers
        && A.InstallPerUser == B.InstallPerUser && A.HiddenProperties == B.HiddenProperties
        && A.fInstallDir == B.fInstallDir && A.DefinedNames == B.DefinedNames;
}

} /* anonymous namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData)
{
    KpFile File;
    File.openMemory("fuzz.msi", { { 0, std::vector<uint8_t>(pbData, pbData + cbData) } }, cbData);
    MSI_INFO Info;
    KP_ERROR Err;
    CHECK(msiReadInfoAt(File, 0, cbData, Info, Err));
    if (!Info.readable())
    {
        CHECK(Info.Problem.find('\n') == std::string::npos);
        static const char *const s_apszEnds[] =
        {
            "did not finish within ", "used more than ", "crashed (", "answered more than ", "gave a malformed answer",
        };
        std::string const Prefix = "could not be read as a Windows Installer package: its reader ";
        bool const fEnd = startsWith(Info.Problem, Prefix.c_str())
                       && std::any_of(std::begin(s_apszEnds), std::end(s_apszEnds), [&](const char *psz) {
                              return startsWith(Info.Problem.substr(Prefix.size()), psz);
                          });
        CHECK(fEnd || Info.Problem == MSI_PROBLEM_NOT_DATABASE || Info.Problem == MSI_PROBLEM_NO_PROPERTIES);
        return 0;
    }
    CHECK(!Info.Platform.empty());
    CHECK(std::is_sorted(Info.DefinedNames.begin(), Info.DefinedNames.end()));
    std::string Answer;
    CHECK(msiEncodeInfo(Info, Answer));
    MSI_INFO Again;
    CHECK(msiDecodeInfo((const uint8_t *)Answer.data(), Answer.size(), Again));
    CHECK(sameInfo(Info, Again));
    return 0;
}
