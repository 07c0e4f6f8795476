/*
 * Tells whether a Wine can run this build's programs: it must print the line
 * below and end with exit code 42. A Wine that cannot start a 32-bit program
 * fails before either happens.
 */
#include <stdio.h>

int main(void)
{
    printf("kelb-wine-probe %u-bit\n", (unsigned)(sizeof(void *) * 8));
    return 42;
}
