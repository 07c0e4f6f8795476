/*
 * kelb-pack: the products a launcher installs on each kind of host, from its
 * packages' own information, and the mistakes that would only show on a
 * Windows machine: refused when packing, and when describing a launcher.
 */
#ifndef KELB_PACK_PRODUCTS_H
#define KELB_PACK_PRODUCTS_H

#include "launcher.h"
#include "msi-info.h"

#include <cstdint>
#include <string>
#include <vector>

/** One package as the launcher will treat it. */
struct KP_PRODUCT_PACKAGE
{
    std::string Who;            /**< for messages: "package 'in/Product.msi'" */
    uint32_t    enmArch = 0;    /**< STUB_PKG_ARCH_XXX */
    bool        fMsi = false;   /**< a .msi the launcher installs; else a file beside one */
    MSI_INFO    Msi;            /**< read for .msi packages only */
};

/** The kinds of host a launcher tells apart (their STUB_HOST_F_XXX bits). */
enum class KP_HOST : uint32_t { X86 = STUB_HOST_F_X86, Amd64 = STUB_HOST_F_AMD64, Arm64 = STUB_HOST_F_ARM64 };
constexpr KP_HOST g_aKpHosts[] = { KP_HOST::X86, KP_HOST::Amd64, KP_HOST::Arm64 };
/** "x86", "amd64", "arm64". */
const char *kpHostName(KP_HOST enmHost);

/** A kind of host a launcher runs on, with the name winget and Intune give
 * its architecture. */
struct KP_HOST_KIND
{
    KP_HOST     enmHost;
    const char *pszArch;    /**< "x86", "x64", "arm64" */
};

struct KP_PRODUCT_PACKAGE;
/** The kinds of host a launcher of that machine ("x86", "amd64", as
 * LAUNCHER_INFO::Arch) with these packages runs on and installs its own
 * packages for, 32-bit hosts first: Arm64 hosts where it has packages for
 * them (else they take what an x64 or x86 host takes); empty for another
 * machine. A new kind of host is a row of the table behind it. */
std::vector<KP_HOST_KIND> kpLauncherHosts(const std::string &LauncherArch, const std::vector<KP_PRODUCT_PACKAGE> &Packages);

/** Whether a host of that kind installs a package with that selector. */
bool kpHostInstalls(KP_HOST enmHost, uint32_t enmArch);

/** Refuses (exit 2), naming the package and the reason: a .msi that is not
 * an installation package (not a database, no Property table, no
 * ProductCode) or that its reader could not read (msi-reader.h); a package
 * for 64-bit platforms (x64, Arm64) that a 32-bit host would install
 * (selector x86 or all); an Arm64 package under any selector but arm64, and
 * an x64 one that only Arm64 hosts get (they get the amd64 packages where
 * they run x64 programs); two .msi packages with the same ProductCode that
 * one kind of host would both install (all counts for every kind). */
bool kpCheckProducts(const std::vector<KP_PRODUCT_PACKAGE> &Packages, KP_ERROR &Err);

/** The packages of a launcher read by launcherRead(), each .msi read from
 * its payload (through a temporary file); one that cannot be read is given
 * with its Msi.Problem. False only when reading fails (exit 1). */
bool kpLauncherProducts(const LAUNCHER_INFO &Info, std::vector<KP_PRODUCT_PACKAGE> &Packages, KP_ERROR &Err);

#endif
