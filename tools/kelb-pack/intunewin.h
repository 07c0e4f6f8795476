/*
 * kelb-pack: the .intunewin file Intune takes a Win32 application in, as
 * Microsoft's packaging tool writes it since version 1.4.0.0 and as the
 * admin center and the Graph upload tools take it apart: a stored zip with
 *
 *   IntuneWinPackage/Contents/IntunePackage.intunewin   the content zip (deflated), encrypted
 *   IntuneWinPackage/Metadata/Detection.xml             what it takes to decrypt and check it
 *
 * Its maker publishes no description of it; this is what independent
 * readers and writers agree on.
 */
#ifndef KELB_PACK_INTUNEWIN_H
#define KELB_PACK_INTUNEWIN_H

#include "intune-content.h"
#include "intunewin-crypt.h"

#include <optional>
#include <string>

/** Detection.xml: an ApplicationInfo element naming the setup file, the
 * content's size and file name, and the keys, IV, MAC and digest in base64. */
std::string kpIntuneDetectionXml(const std::string &SetupFile, const KP_INTUNE_ENCRYPTION &Enc);

/** Writes the .intunewin of the content at Path (replaced if there), with
 * its intermediate files beside it, removed again. With uTime, the time of
 * every entry of both zips (SOURCE_DATE_EPOCH). Fails (exit 1) with the
 * reason; Path may then hold anything, and the caller removes it. */
bool kpIntunewinWrite(const KP_INTUNE_CONTENT &Content, const std::string &Path, std::optional<uint32_t> uTime,
                      KP_ERROR &Err);

#endif
