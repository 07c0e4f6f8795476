/*
 * kelb-pack-raw: the resource writer of kelb-pack without its checks, for
 * tests that need launchers kelb-pack refuses to make (headers without
 * terminators, unsafe file names, empty or missing payloads, counts that
 * disagree). Built with kelb-pack, never installed.
 *
 *   kelb-pack-raw --stub STUB.exe --out OUT.exe [--rcdata NAME=FILE]... [--rcdata-hex NAME=HEX]...
 *
 * Each option adds an RCDATA resource NAME, language 0, whose bytes are the
 * file's or the hexadecimal digits'.
 */
#include "pe-write.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

int fail(int rcExit, const std::string &Msg)
{
    std::fprintf(stderr, "kelb-pack-raw: error: %s\n", Msg.c_str());
    return rcExit;
}

bool parseHex(const std::string &Hex, std::vector<uint8_t> &Bytes)
{
    auto digit = [](char ch) {
        return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
             : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    };
    if (Hex.size() % 2)
        return false;
    for (size_t i = 0; i < Hex.size(); i += 2)
    {
        int const iHi = digit(Hex[i]), iLo = digit(Hex[i + 1]);
        if (iHi < 0 || iLo < 0)
            return false;
        Bytes.push_back((uint8_t)(iHi << 4 | iLo));
    }
    return true;
}

} /* anonymous namespace */

int main(int argc, char **argv)
{
    std::string StubPath, OutPath;
    std::vector<std::pair<std::string, std::string>> Items;   /* option, NAME=VALUE */
    for (int i = 1; i < argc; i++)
    {
        std::string const Arg = argv[i];
        if (Arg == "--help" || Arg == "-h")
        {
            std::puts("Usage: kelb-pack-raw --stub STUB.exe --out OUT.exe [--rcdata NAME=FILE]... [--rcdata-hex NAME=HEX]...");
            return KP_EXIT_OK;
        }
        if (Arg != "--stub" && Arg != "--out" && Arg != "--rcdata" && Arg != "--rcdata-hex")
            return fail(KP_EXIT_REFUSED, "unknown argument '" + Arg + "'");
        if (i + 1 >= argc)
            return fail(KP_EXIT_REFUSED, Arg + " needs a value");
        std::string const Value = argv[++i];
        if (Arg == "--stub")
            StubPath = Value;
        else if (Arg == "--out")
            OutPath = Value;
        else
            Items.emplace_back(Arg, Value);
    }
    if (StubPath.empty() || OutPath.empty())
        return fail(KP_EXIT_REFUSED, "--stub and --out are required");

    KP_ERROR Err;
    PeResourceWriter Writer;
    if (!Writer.open(StubPath, Err))
        return fail(Err.rcExit, Err.Msg);
    for (const auto &[Option, Item] : Items)
    {
        size_t const offEq = Item.find('=');
        RES_ENTRY Entry;
        Entry.Type = RES_KEY::id(RES_TYPE_RCDATA);
        if (offEq == std::string::npos || !RES_KEY::fromAscii(Item.substr(0, offEq), Entry.Name))
            return fail(KP_EXIT_REFUSED, Option + " '" + Item + "': expected NAME=VALUE with a printable ASCII name");
        std::string const Value = Item.substr(offEq + 1);
        if (Option == "--rcdata-hex")
        {
            if (!parseHex(Value, Entry.Data.Bytes))
                return fail(KP_EXIT_REFUSED, Option + " '" + Item + "': the value is not hexadecimal bytes");
        }
        else
        {
            auto pFile = std::make_shared<KpFile>();
            if (!pFile->openRead(Value, "file", Err))
                return fail(Err.rcExit, Err.Msg);
            if (pFile->size() > UINT32_MAX)
                return fail(KP_EXIT_REFUSED, "file '" + Value + "' is larger than 4 GiB");
            Entry.Data.cbFile = (uint32_t)pFile->size();
            Entry.Data.pFile  = std::move(pFile);
        }
        Writer.add(std::move(Entry));
    }
    if (!Writer.write(OutPath, Err))
        return fail(Err.rcExit, Err.Msg);
    return KP_EXIT_OK;
}
