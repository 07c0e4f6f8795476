/* kelb-pack: the products a launcher installs, and the mistakes refused. */
#include "products.h"
#include "text.h"

#include <algorithm>

#include "launcher.h"

#include "KelbStubFormat.h"

namespace {


/** Which launchers run on which hosts: an x86 launcher everywhere, an
 * amd64 one on 64-bit hosts only, both on Arm64 ones (under emulation),
 * which have packages of their own only where a launcher carries some. */
const struct { KP_HOST_KIND Kind; const char *apszLaunchers[2]; bool fOwnPackagesOnly; } g_aHostKinds[] =
{
    { { KP_HOST::X86, "x86" },     { "x86", nullptr }, false },
    { { KP_HOST::Amd64, "x64" },   { "x86", "amd64" }, false },
    { { KP_HOST::Arm64, "arm64" }, { "x86", "amd64" }, true },
};

} /* anonymous namespace */

// For each host row, lists that host when LauncherArch is one of the row's launchers. The Arm64
// row is listed only if some package with an arch other than STUB_PKG_ARCH_ALL installs on Arm64.
// An architecture other than "x86" or "amd64" matches no row and gives an empty list.
std::vector<KP_HOST_KIND> kpLauncherHosts(const std::string &LauncherArch, const std::vector<KP_PRODUCT_PACKAGE> &Packages)
{
    std::vector<KP_HOST_KIND> Kinds;
    for (const auto &Row : g_aHostKinds)
    {
        bool const fOwn = std::any_of(Packages.begin(), Packages.end(), [&](const KP_PRODUCT_PACKAGE &Pkg) {
            return Pkg.enmArch != STUB_PKG_ARCH_ALL && kpHostInstalls(Row.Kind.enmHost, Pkg.enmArch); });
        for (const char *psz : Row.apszLaunchers)
            if (psz && LauncherArch == psz && (!Row.fOwnPackagesOnly || fOwn))
                Kinds.push_back(Row.Kind);
    }
    return Kinds;
}

bool kpHostInstalls(KP_HOST enmHost, uint32_t enmArch)
{
    // KP_HOST values are used as bits tested against the host mask of the package's arch.
    return (StubPkgArchHosts(enmArch) & (uint32_t)enmHost) != 0;
}

const char *kpHostName(KP_HOST enmHost)
{
    // Any value other than X86 or Amd64 is named "arm64". Amd64 is named "amd64" here, while its
    // row in g_aHostKinds names it "x64".
    return enmHost == KP_HOST::X86 ? "x86" : enmHost == KP_HOST::Amd64 ? "amd64" : "arm64";
}

// Only Windows Installer packages are checked, in order, and the first mistake found is the one
// reported.
bool kpCheckProducts(const std::vector<KP_PRODUCT_PACKAGE> &Packages, KP_ERROR &Err)
{
    for (size_t i = 0; i < Packages.size(); i++)
    {
        const KP_PRODUCT_PACKAGE &Pkg = Packages[i];
        if (!Pkg.fMsi)
            continue;
        if (!Pkg.Msi.readable())
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " " + Pkg.Msi.Problem);
        // A missing product code and an empty one are refused alike.
        if (!Pkg.Msi.ProductCode || Pkg.Msi.ProductCode->empty())
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " has no ProductCode property, so the Windows Installer"
                          " cannot install it (a merge module or a patch database?)");
        bool const fArm64Package = msiIsArm64Platform(Pkg.Msi.Platform);
        std::string const Selector = launcherSelectorName(Pkg.enmArch);
        if (fArm64Package && Pkg.enmArch != STUB_PKG_ARCH_ARM64)
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " is for the Arm64 platform and installs only on Arm64 hosts,"
                          " but its selector " + Selector + " gives it to other hosts: give it as arm64:FILE");
        // Refuses a 64-bit platform package whenever its selector includes x86 hosts.
        if (kpHostInstalls(KP_HOST::X86, Pkg.enmArch) && msiIs64BitPlatform(Pkg.Msi.Platform))
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " is for the " + Pkg.Msi.Platform + " platform and cannot"
                          " install on a 32-bit host, where its selector " + Selector + " installs it: give it as"
                          " amd64:FILE");
        // Refuses a non-Arm64 64-bit package whose selector reaches only Arm64 hosts.
        if (   StubPkgArchHosts(Pkg.enmArch) == STUB_HOST_F_ARM64 && msiIs64BitPlatform(Pkg.Msi.Platform)
            && !fArm64Package)
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " is for the " + Pkg.Msi.Platform + " platform, and its"
                          " selector arm64 gives it only to Arm64 hosts, which take the amd64 packages where they run"
                          " x64 programs: give it as amd64:FILE, or as arm64,amd64:FILE beside an Arm64 product");
        /* A second package with the same code would be taken for the
         * product already installed by the first. */
        for (size_t j = 0; j < i; j++)
        {
            const KP_PRODUCT_PACKAGE &Other = Packages[j];
            // Each pair is checked once (j < i), with product codes compared ignoring case. The
            // pair is refused only when the two host sets overlap.
            if (   Other.fMsi && Other.Msi.ProductCode && kpEqualsIgnoreCase(*Other.Msi.ProductCode, *Pkg.Msi.ProductCode)
                && (StubPkgArchHosts(Other.enmArch) & StubPkgArchHosts(Pkg.enmArch)))
                return kpFail(Err, KP_EXIT_REFUSED, Other.Who + " and " + Pkg.Who + " have the same ProductCode "
                              + *Pkg.Msi.ProductCode + " and one kind of host would install both");
        }
    }
    return true;
}

bool kpLauncherProducts(const LAUNCHER_INFO &Info, std::vector<KP_PRODUCT_PACKAGE> &Packages, KP_ERROR &Err)
{
    // Packages[i] stays aligned with Info.Packages[i], which the second loop relies on.
    Packages.clear();
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        const LAUNCHER_PACKAGE &Pkg = Info.Packages[i];
        KP_PRODUCT_PACKAGE Product;
        Product.Who     = "package " + std::to_string(Pkg.iIndex) + " '" + Pkg.FileName + "' of launcher '" + Info.Path + "'";
        Product.enmArch = Pkg.enmArch;
        Product.fMsi    = StubGetPackageKind(Pkg.FileName.c_str()) == STUBPKGKIND_MSI;
        /* Several headers may name one payload: it is read once. */
        size_t iSame = 0;
        // Finds the first earlier Windows Installer entry whose payload is the same as this one.
        while (iSame < i && !(Packages[iSame].fMsi && launcherSamePayload(Info.Packages[iSame], Pkg)))
            iSame++;
        if (Product.fMsi && iSame < i)
            Product.Msi = Packages[iSame].Msi;
        else if (Product.fMsi && !msiReadInfoAt(*Info.pFile, Pkg.Payload.off, Pkg.Payload.size(), Product.Msi, Err))
            return false;
        Packages.push_back(std::move(Product));
    }
    /* What each installs with its packed properties; after the loop, which
       hands one payload's facts to every header naming it. */
    for (size_t i = 0; i < Packages.size(); i++)
        if (Packages[i].fMsi && Info.Packages[i].Settings.Properties)
            msiApplyPackedProps(Packages[i].Msi, *Info.Packages[i].Settings.Properties);
    return true;
}
