/* Added to the linker's own script for the stub (cmake/sfx-stub.cmake).
 *
 * The stub has no exceptions and unwinds no stack: the .eh_frame records that
 * the prebuilt C runtime, libgcc and libstdc++ objects bring along (some
 * 2 KiB) are never read. They are dropped, except the two pieces of GCC's
 * start files: crtbegin.o's, where __EH_FRAME_BEGIN__ stands (its start-up
 * code hands that address to libgcc's frame registry when a libgcc DLL is
 * loaded in the process), and crtend.o's, which ends the list with its zero
 * terminator, so whatever reads from there reads a well-formed list. */
SECTIONS
{
  /DISCARD/ : { EXCLUDE_FILE(*crtbegin.o *crtend.o) *(.eh_frame) }
}
INSERT BEFORE .eh_frame;
