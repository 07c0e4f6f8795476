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

/** The kinds of host a launcher tells apart. */
enum class KP_HOST { X86, Amd64 };

/** Whether a host of that kind installs a package with that selector. */
bool kpHostInstalls(KP_HOST enmHost, uint32_t enmArch);

/** Refuses (exit 2), naming the package and the reason: a .msi that is not
 * an installation package (not a database, no Property table, no
 * ProductCode) or that its reader could not read (msi-reader.h); a package for 64-bit platforms (x64, Arm64) that a 32-bit
 * host would install (selector x86 or all); two .msi packages with the same
 * ProductCode that one kind of host would both install (all counts for
 * both). */
bool kpCheckProducts(const std::vector<KP_PRODUCT_PACKAGE> &Packages, KP_ERROR &Err);

/** The packages of a launcher read by launcherRead(), each .msi read from
 * its payload (through a temporary file); one that cannot be read is given
 * with its Msi.Problem. False only when reading fails (exit 1). */
bool kpLauncherProducts(const LAUNCHER_INFO &Info, std::vector<KP_PRODUCT_PACKAGE> &Packages, KP_ERROR &Err);

#endif
