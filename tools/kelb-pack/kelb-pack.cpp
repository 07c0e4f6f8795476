/*
 * kelb-pack: makes launchers from a stub and packages, and lists and
 * extracts what a launcher carries.
 *
 *   kelb-pack [build] --out Setup.exe --package amd64:Product-amd64.msi ...
 *   kelb-pack list [--json] Setup.exe
 *   kelb-pack extract Setup.exe DIR
 *
 * The command word may be left out when the first argument is an option:
 * that is "build", as the tool was first called.
 */
#include "commands.h"

#include <cstdio>
#include <exception>
#include <new>

const char g_szKpUsage[] =
    "Usage: kelb-pack [build] --out SETUP.exe [--arch x86|amd64 | --stub STUB.exe]\n"
    "                 [--package SELECTOR:FILE[=NAME]]... [--icon ICON.ico]\n"
    "                 [--installer-exit-codes]\n"
    "                 [--sign-cert CERT --sign-key KEY [--sign-pass-file FILE]\n"
    "                  [--timestamp-url URL]]\n"
    "       kelb-pack list [--json] SETUP.exe\n"
    "       kelb-pack extract SETUP.exe DIR\n"
    "       kelb-pack [COMMAND] --help\n"
    "\n"
    "Commands:\n"
    "  build    write SETUP.exe: a launcher stub that carries the given packages\n"
    "           (the command when the first argument is an option)\n"
    "  list     check a launcher as the launcher will read it and list its\n"
    "           stub, defaults and packages\n"
    "  extract  check a launcher and write its packages into DIR\n"
    "\n"
    "'kelb-pack COMMAND --help' describes a command's options; the manual page\n"
    "kelb-pack(1) describes everything.\n"
    "\n"
    "Exit codes: 0 done; 1 the operation failed (a write, signing, or a\n"
    "launcher that does not pass the check), nothing written; 2 the command\n"
    "line or an input was refused, nothing written.\n";

int kpReport(int rcExit, const std::string &Msg)
{
    std::fprintf(stderr, "kelb-pack: error: %s\n", Msg.c_str());
    return rcExit;
}

bool KpArgReader::next(std::string &Arg, bool &fOption)
{
    if (m_fInlineValue)
        return false;   /* value() was not called for "--name=VALUE": caller's error */
    if (m_i >= m_Args.size())
        return false;
    Arg = m_Args[m_i++];
    if (!m_fOnlyOperands && Arg == "--")
    {
        m_fOnlyOperands = true;
        return next(Arg, fOption);
    }
    fOption = !m_fOnlyOperands && Arg.size() > 1 && Arg[0] == '-';
    if (fOption && Arg.rfind("--", 0) == 0)
    {
        size_t const offEq = Arg.find('=');
        if (offEq != std::string::npos)
        {
            m_InlineValue  = Arg.substr(offEq + 1);
            m_fInlineValue = true;
            Arg.resize(offEq);
        }
    }
    return true;
}

bool KpArgReader::value(const std::string &Option, std::string &Value, KP_ERROR &Err)
{
    if (m_fInlineValue)
    {
        Value = m_InlineValue;
        m_fInlineValue = false;
        return true;
    }
    if (m_i >= m_Args.size())
        return kpFail(Err, KP_EXIT_REFUSED, Option + " needs a value");
    Value = m_Args[m_i++];
    return true;
}

bool KpArgReader::noValue(const std::string &Option, KP_ERROR &Err)
{
    if (!m_fInlineValue)
        return true;
    m_fInlineValue = false;
    return kpFail(Err, KP_EXIT_REFUSED, Option + " takes no value");
}

namespace {

int kpMain(int argc, char **argv)
{
    std::vector<std::string> Args(argv + 1, argv + argc);
    if (Args.empty())
        return kpReport(KP_EXIT_REFUSED, "no command given (see --help)");
    std::string const First = Args[0];
    if (First == "--help" || First == "-h" || First == "help")
    {
        std::fputs(g_szKpUsage, stdout);
        return KP_EXIT_OK;
    }
    if (First == "build" || First == "list" || First == "extract")
    {
        Args.erase(Args.begin());
        return First == "build" ? kpCmdBuild(Args) : First == "list" ? kpCmdList(Args) : kpCmdExtract(Args);
    }
    if (First.size() > 1 && First[0] == '-')
        return kpCmdBuild(Args);
    return kpReport(KP_EXIT_REFUSED, "unknown command '" + First + "' (see --help)");
}

} /* anonymous namespace */

int main(int argc, char **argv)
{
    /* Every input has limits that keep memory small; should an allocation
     * fail all the same, that is one line and a failure, not an abort. */
    try
    {
        return kpMain(argc, argv);
    }
    catch (const std::bad_alloc &)
    {
        return kpReport(KP_EXIT_FAILURE, "out of memory");
    }
    catch (const std::exception &Xcpt)
    {
        return kpReport(KP_EXIT_FAILURE, std::string("internal error: ") + Xcpt.what());
    }
}
