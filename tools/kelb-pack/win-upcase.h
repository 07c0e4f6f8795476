/*
 * kelb-pack: file names compared as Windows' file systems compare them:
 * every UTF-16 unit upper-cased by its simple mapping, then unit by unit.
 */
#ifndef KELB_PACK_WIN_UPCASE_H
#define KELB_PACK_WIN_UPCASE_H

#include <string>

/**
 * The simple upper case of a UTF-16 unit, for the blocks file names are
 * written in: Basic Latin, Latin-1 Supplement, Latin Extended-A and -B,
 * Greek and Coptic, Cyrillic and its Supplement, Armenian, Latin Extended
 * Additional and the fullwidth Latin letters. Other units (surrogates
 * included: the file systems map units of the BMP only) stay as they are.
 * Where this maps more than a Windows version does, two names are taken for
 * one that are not: a refusal, never a file written twice.
 */
char16_t kpWinUpcase(char16_t wc);

/** Whether two file names in UTF-8 name one file on Windows' file systems.
 * Both are well-formed UTF-8 (names that passed the package name check). */
bool kpSameFileName(const std::string &A, const std::string &B);

#endif
