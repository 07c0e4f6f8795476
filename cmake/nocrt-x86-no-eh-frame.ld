/* Added to the linker's own script for x86 programs without the C runtime:
   drops the unwind tables that libgcc's helpers (64-bit division) bring.
   Nothing in such a program registers or walks them, and the default script
   would keep them whole in a section of their own. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) *(.eh_frame$*) }
}
INSERT AFTER .text;
