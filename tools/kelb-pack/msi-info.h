/*
 * kelb-pack: what a Windows Installer package says about its product, read
 * with libmsi (msitools): the platform in its summary information and the
 * product's properties. We parse nothing of the database ourselves.
 */
#ifndef KELB_PACK_MSI_INFO_H
#define KELB_PACK_MSI_INFO_H

#include "file-io.h"

#include <optional>
#include <string>
#include <vector>

/** Where a package installs: for every user of the machine or for the user
 * who runs it; Unknown for an ALLUSERS value the Windows Installer does not
 * define. */
enum class MSI_SCOPE { PerMachine, PerUser, Unknown };

struct MSI_INFO
{
    /** Empty when the package was read; else why not ("is not a Windows
     * Installer database"), and the fields below are empty. */
    std::string                Problem;
    /** The platform of the summary information's template, "x64" of
     * "x64;1033"; "Intel" when blank, as the Windows Installer takes it. */
    std::string                Platform;
    std::string                Languages;       /**< "1033", after the ';' */
    /* Property table rows; absent when the package has no such row. */
    std::optional<std::string> ProductName;
    std::optional<std::string> ProductCode;
    std::optional<std::string> ProductVersion;
    std::optional<std::string> UpgradeCode;
    std::optional<std::string> Manufacturer;
    std::optional<std::string> AllUsers;
    std::optional<std::string> InstallPerUser;  /**< MSIINSTALLPERUSER */
    /** MsiHiddenProperties: the properties whose values the Windows
     * Installer keeps out of its log, ';' between them. */
    std::optional<std::string> HiddenProperties;
    /** The Directory table has INSTALLDIR, which --msi-prop INSTALLDIR moves. */
    bool                       fInstallDir = false;
    /** The names the package defines: its Property table's and its
     * Directory table's (a directory is a property too), sorted. */
    std::vector<std::string>   DefinedNames;

    bool readable() const { return Problem.empty(); }
};

/** Why a package could not be read, as the reader says it (Problem). */
inline constexpr const char *MSI_PROBLEM_NOT_DATABASE = "is not a Windows Installer database";
inline constexpr const char *MSI_PROBLEM_NO_PROPERTIES
    = "is a database without a Property table, not an installation package";

/** Reads the package File holds (all of it) in a reader process of its own
 * (msi-reader.h): libmsi is not hardened, and a damaged package may crash
 * it or make it run away; that, too, gives Info.Problem. The reader opens
 * the file through the descriptor File holds, so what is read is what is
 * packed. False (exit 1) only when no reader could be started. */
bool msiReadInfo(const KpFile &File, MSI_INFO &Info, KP_ERROR &Err);

/** The same for cb bytes at off in File (a package inside a launcher):
 * libmsi reads only from a path, so they are copied into a private
 * temporary file in $TMPDIR (or /tmp), removed again before returning. False
 * (exit 1) only when that copy fails or no reader could be started. */
bool msiReadInfoAt(const KpFile &File, uint64_t off, uint64_t cb, MSI_INFO &Info, KP_ERROR &Err);

/** Reads a package file with libmsi in this process: only the reader
 * process calls it. A file libmsi cannot open as a database, or one
 * without a Property table, gives Info.Problem; libmsi's own warnings are
 * kept off standard error. */
void msiReadInfoHere(const std::string &Path, MSI_INFO &Info);

/** The package as installed with the properties packed for it (NAME=VALUE
 * text): a packed ALLUSERS or MSIINSTALLPERUSER stands for the package's own. */
void        msiApplyPackedProps(MSI_INFO &Info, const std::string &Props);
/** Whether a public property name means something to the installation: the
 * package defines it, or it is one of the Windows Installer's own. */
bool        msiKnowsProperty(const MSI_INFO &Info, const std::string &Name);

/** ALLUSERS "1": per-machine. "2": per-machine, or per-user when
 * MSIINSTALLPERUSER is "1" (the Windows Installer's rule since Windows 7).
 * Absent or empty: per-user. Anything else: Unknown. */
MSI_SCOPE   msiScope(const MSI_INFO &Info);
/** The scope as a launcher records it (STUB_MSI_SCOPE_XXX of
 * KelbStubFormat.h): ALLUSERS "2" is dual-purpose whatever MSIINSTALLPERUSER
 * says, since a launcher may change that on the command line;
 * STUB_MSI_SCOPE_NONE for a package that was not read. */
unsigned    msiPackedScope(const MSI_INFO &Info);
/** "per-machine", "per-user", "dual-purpose", "unknown", "not packed" for
 * STUB_MSI_SCOPE_XXX. */
const char *msiPackedScopeName(unsigned enmScope);

/** The names of MsiHiddenProperties, each once, in their order: blanks
 * around a name and empty items are dropped, and so is an item that is no
 * property name (StubIsMsiPropertyName), which goes to Dropped. */
std::vector<std::string> msiHiddenNames(const MSI_INFO &Info, std::vector<std::string> &Dropped);

/** "per-machine", "per-user", "unknown". */
const char *msiScopeName(MSI_SCOPE enmScope);

/** The Arm64 platform, whose packages install only on Arm64 Windows. */
bool msiIsArm64Platform(const std::string &Platform);

/** A platform whose packages install only on 64-bit Windows: x64 (also
 * written AMD64), Intel64 (Itanium) and Arm64. */
bool msiIs64BitPlatform(const std::string &Platform);

#endif
