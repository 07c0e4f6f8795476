/*
 * kelb-pack: text from a launcher shown safely. A name can hold characters
 * that print as nothing, as a space, or that turn the text around it
 * (Setup<U+202E>gpj.msi shows as Setupism.jpg): shown, they are escaped.
 */
#ifndef KELB_PACK_DISPLAY_H
#define KELB_PACK_DISPLAY_H

#include <string>

/** Whether a code point shows as itself: false for controls, format
 * characters (zero-width, direction, tags), separators and spaces other
 * than U+0020, private use, noncharacters and variation selectors. */
bool kpIsPrintable(char32_t cp);

/** Text for a table: UTF-8 as it is where it shows as itself, other code
 * points as \uXXXX or \UXXXXXXXX, bytes that are no UTF-8 as \xNN, and the
 * backslash as \x5c so that every escape reads one way. */
std::string kpDisplayText(const std::string &Text);

/** Bytes from a launcher for a one-line message: printable ASCII as it is,
 * every other byte and the backslash as \xNN. */
std::string kpEscapeBytes(const char *pch, size_t cch);

/** JSON text in UTF-8 with the code points that do not show as themselves
 * written as JSON escapes (\uXXXX, pairs beyond the BMP): the same JSON
 * value, safe on a terminal. Such code points occur in strings only. */
std::string kpJsonEscapeUnprintable(const std::string &Json);

#endif
