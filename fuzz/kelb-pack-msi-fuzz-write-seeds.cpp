/*
 * Writes the seeds of kelb-pack-msi-fuzz into the directory given: each
 * package given, and each with every damage of kelb-pack-msi-damage.h that
 * has a place in it, as NAME-DAMAGE.msi.
 *
 *   kelb-pack-msi-fuzz-write-seeds DIR PACKAGE...
 */
#include "fuzz-seed-file.h"
#include "kelb-pack-msi-damage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: kelb-pack-msi-fuzz-write-seeds DIR PACKAGE...\n");
        return 2;
    }
    std::string const Dir = argv[1];
    for (int i = 2; i < argc; i++)
    {
        std::ifstream In(argv[i], std::ios::binary);
        kpmsidamage::BYTES const Package((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        if (!In.good() && !In.eof())
        {
            std::fprintf(stderr, "kelb-pack-msi-fuzz-write-seeds: cannot read '%s'\n", argv[i]);
            return 1;
        }
        std::string const Stem = std::filesystem::path(argv[i]).stem().string();
        if (!fuzzWriteSeed("kelb-pack-msi-fuzz-write-seeds", Dir + "/" + Stem + ".msi", Package))
            return 1;
        for (const auto &Damage : kpmsidamage::g_aDamages)
        {
            kpmsidamage::BYTES const Damaged = kpmsidamage::damaged(Package, Damage.enm);
            if (!Damaged.empty() && !fuzzWriteSeed("kelb-pack-msi-fuzz-write-seeds", Dir + "/" + Stem + "-" + Damage.pszName + ".msi", Damaged))
                return 1;
        }
    }
    return 0;
}
