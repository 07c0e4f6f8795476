/*
 * The status texts of a program that shows its users no status messages but
 * the option parser's: the same lookup over a table whose other codes give
 * their names as their messages, a few kilobytes smaller. Linked as an object
 * ahead of the runtime library, it stands in for errmsg.cpp.
 */
#define RTSTATUS_STRTAB_INC "status-strtab-names.inc"
#include "errmsg.cpp"
