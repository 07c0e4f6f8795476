/* kelb-pack: the commands, each a front end of the same library. */
#ifndef KELB_PACK_COMMANDS_H
#define KELB_PACK_COMMANDS_H

#include "kp-error.h"

#include <string>
#include <vector>

/** Each takes the arguments after the command word and returns the exit code. */
int kpCmdBuild(const std::vector<std::string> &Args);
int kpCmdList(const std::vector<std::string> &Args);
int kpCmdExtract(const std::vector<std::string> &Args);

/** Help texts: the whole tool's, and each command's. */
extern const char g_szKpUsage[];
extern const char g_szKpBuildUsage[];
extern const char g_szKpListUsage[];
extern const char g_szKpExtractUsage[];

/** Prints "kelb-pack: error: <text>" and returns the exit code. */
int kpReport(int rcExit, const std::string &Msg);
inline int kpReport(const KP_ERROR &Err) { return kpReport(Err.rcExit, Err.Msg); }

/** Options of the forms "--name VALUE" and "--name=VALUE", and operands.
 * next() gives each argument in turn; for an option that takes a value,
 * value() fetches it. */
class KpArgReader
{
public:
    explicit KpArgReader(const std::vector<std::string> &Args) : m_Args(Args) {}

    /** The next option name ("--out") or operand; false at the end. */
    bool next(std::string &Arg, bool &fOption);
    /** The value of the option just read; false (with the error) if none. */
    bool value(const std::string &Option, std::string &Value, KP_ERROR &Err);
    /** For an option without a value: false (with the error) if it was
     * given one, as "--json=yes". */
    bool noValue(const std::string &Option, KP_ERROR &Err);

private:
    const std::vector<std::string> &m_Args;
    size_t      m_i = 0;
    bool        m_fInlineValue = false;
    std::string m_InlineValue;
    bool        m_fOnlyOperands = false;
};

#endif
