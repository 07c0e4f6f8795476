/*
 * kelb-pack: the small text helpers every command shares: UTF-8 decoding,
 * ASCII case, the launcher's resource names and the temporary directory.
 */
#ifndef KELB_PACK_TEXT_H
#define KELB_PACK_TEXT_H

#include <string>
#include <string_view>

/** Decodes one code point of well-formed UTF-8 at off; false (and nothing
 * consumed) for bytes that are no such code point. */
bool        kpDecodeUtf8(const std::string &Text, size_t &off, char32_t &cp);
/** Whether the texts are equal but for the case of ASCII letters. */
bool        kpEqualsIgnoreCase(std::string_view A, std::string_view B);
/** The text with its ASCII letters in upper or lower case. */
std::string kpAsciiUpper(std::string Text);
std::string kpAsciiLower(std::string Text);
/** A package resource's name: STUB_PKG_HEADER_RES_FORMAT and the like with
 * the package's index ("HDR_07"). */
std::string kpResourceName(const char *pszFormat, unsigned i);
/** Where temporary files go: $TMPDIR, else /tmp. */
std::string kpTempDir();

#endif
