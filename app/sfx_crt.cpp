// sfx_crt.cpp - two hooks of MinGW's C start-up code, made small for the stub
//
// The start-up code (crt2u.o) calls _pei386_runtime_relocator to apply the
// pseudo relocations that ld writes where code uses a DLL's data without
// dllimport. The stub is linked with --disable-auto-import
// (cmake/sfx-stub.cmake): ld refuses such a use instead of writing one, so
// the list is always empty and there is nothing to apply. The runtime's own
// relocator, with the section walker and the messages it carries (some
// 2.5 KiB), stays out of the file.
//
// msvcrt.dll calls _matherr on a math function's domain or range error. The
// runtime's prints a line to stderr, which a window program does not have,
// and returns 0: the error is handled the default way. Ours returns 0.
struct _exception;

extern "C" {
void _pei386_runtime_relocator() {}
int _matherr(struct _exception*) { return 0; }
}
