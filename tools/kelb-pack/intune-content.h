/*
 * kelb-pack: what an Intune deployment of a launcher carries: the launcher
 * and, when a directory ".custom" stands beside it, that directory's tree,
 * which the launcher copies next to its packages before installing. Intune
 * unpacks the content into one folder on the client and runs the launcher
 * there, so both must arrive side by side, under names Windows can create.
 */
#ifndef KELB_PACK_INTUNE_CONTENT_H
#define KELB_PACK_INTUNE_CONTENT_H

#include "launcher.h"
#include "zip-write.h"

#include <string>
#include <vector>

struct KP_INTUNE_CONTENT
{
    std::string               SetupFile;    /**< the launcher's file name, which Intune runs */
    std::string               CustomDir;    /**< the ".custom" directory taken, or empty */
    std::vector<KP_ZIP_ENTRY> Entries;      /**< the launcher, then the tree in name order */
};

/** The content of a launcher read by launcherRead(). Refused (exit 2): a
 * launcher whose file name is no plain Windows file name ending in .exe; an
 * entry of the ".custom" tree that is neither a file nor a directory (a
 * symbolic link, say) or whose name Windows cannot create. A directory that
 * cannot be read fails (exit 1). */
bool kpIntuneContent(const LAUNCHER_INFO &Info, KP_INTUNE_CONTENT &Content, KP_ERROR &Err);

#endif
