/*
 * Writes the seeds of kelb-pack-reader-fuzz (kelb-pack-reader-fuzz-input.h)
 * into the directory given: the hostile launchers of the reader's tests at
 * sizes a fuzzer mutates quickly, and launchers kelb-pack makes from the
 * test stubs, with one to three packages and with defaults.
 *
 *   kelb-pack-reader-fuzz-write-seeds DIR KELB-PACK STUB64 STUB32
 */
#include "fuzz-seed-file.h"
#include "kelb-pack-hostile.h"
#include "kelb-pack-reader-fuzz-input.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kphostile::BYTES;

bool writeSeed(const std::string &Path, const std::string &Bytes)
{
    return fuzzWriteSeed("kelb-pack-reader-fuzz-write-seeds", Path, Bytes);
}

void put64(std::string &Out, uint64_t u)
{
    for (int i = 0; i < 8; i++)
        Out += (char)(u >> (8 * i));
}

/** A file as a seed: its bytes when it is one piece from offset 0, else
 * the sparse form. */
std::string seedOf(const kphostile::SPARSE_FILE &File)
{
    if (File.Extents.size() == 1 && File.Extents[0].first == 0 && File.Extents[0].second.size() == File.cb)
        return std::string(File.Extents[0].second.begin(), File.Extents[0].second.end());
    std::string Out(KPRF_SPARSE_MAGIC, KPRF_SPARSE_MAGIC_SIZE);
    put64(Out, File.cb);
    for (const auto &[off, Bytes] : File.Extents)
    {
        put64(Out, off);
        for (int i = 0; i < 4; i++)
            Out += (char)((uint32_t)Bytes.size() >> (8 * i));
        Out.append(Bytes.begin(), Bytes.end());
    }
    return Out;
}

} /* anonymous namespace */

int main(int argc, char **argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: kelb-pack-reader-fuzz-write-seeds DIR KELB-PACK STUB64 STUB32\n");
        return 2;
    }
    std::string const Dir = argv[1], KelbPack = argv[2], Stub64 = argv[3], Stub32 = argv[4];

    for (const kphostile::HOSTILE &Hostile : kphostile::hostileLaunchers(false))
        if (!writeSeed(Dir + "/hostile-" + Hostile.pszName, seedOf(Hostile.File)))
            return 1;

    /* Packages of a few bytes, so that the launchers stay small: cabinet
       files, since build reads every .msi as an installation package. */
    std::string const InDir = Dir + ".inputs";
    std::string const Mkdir = "mkdir -p '" + InDir + "'";
    if (std::system(Mkdir.c_str()) != 0)
        return 1;
    if (   !writeSeed(InDir + "/Product-amd64.cab", "payload of package 0")
        || !writeSeed(InDir + "/Product-x86.cab", "payload of package 1, a little longer")
        || !writeSeed(InDir + "/data.cab", "C"))
        return 1;
    struct { const char *pszName; std::string Stub; std::string Args; } const aLaunchers[] =
    {
        { "packed-one",      Stub64, "--package all:" + InDir + "/data.cab" },
        { "packed-three",    Stub32, "--package amd64:" + InDir + "/Product-amd64.cab --package x86:" + InDir
                                     + "/Product-x86.cab --package all:" + InDir + "/data.cab=Data1.cab" },
        { "packed-defaults", Stub64, "--installer-exit-codes --package x86:" + InDir + "/Product-x86.cab=J\xc3\xb6rg.cab" },
        { "packed-none",     Stub32, "" },
    };
    for (const auto &Launcher : aLaunchers)
    {
        std::string const Command = "'" + KelbPack + "' --stub '" + Launcher.Stub + "' --out '" + Dir + "/"
                                  + Launcher.pszName + "' " + Launcher.Args;
        if (std::system(Command.c_str()) != 0)
        {
            std::fprintf(stderr, "kelb-pack-reader-fuzz-write-seeds: failed: %s\n", Command.c_str());
            return 1;
        }
    }
    return 0;
}
