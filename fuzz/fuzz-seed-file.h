/* The fuzz targets' seed writers: one seed file written, or one line why not. */
#ifndef KELB_FUZZ_SEED_FILE_H
#define KELB_FUZZ_SEED_FILE_H

#include <cstdio>
#include <fstream>
#include <string>

/** Writes Bytes (any container of chars or bytes) to Path; on failure
 * pszProgram says so on standard error and false is returned. */
template<typename T> bool fuzzWriteSeed(const char *pszProgram, const std::string &Path, const T &Bytes)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(Bytes.data()), (std::streamsize)Bytes.size());
    Out.close();
    if (!Out)
        std::fprintf(stderr, "%s: cannot write '%s'\n", pszProgram, Path.c_str());
    return (bool)Out;
}

#endif
