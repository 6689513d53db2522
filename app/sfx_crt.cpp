// sfx_crt.cpp - three hooks of MinGW's C start-up code, made small for the stub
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
//
// The start-up code installs _gnu_exception_handler as the process's
// unhandled-exception filter, keeping the one it replaces in
// __mingw_oldexcpt_handler. The runtime's turns a crash into the C signal
// whose handler the program set with signal(); the stub sets none, so a
// crash goes on to the filter before it and then to the system's default, as
// ours lets it do directly.
struct _exception;
struct _EXCEPTION_POINTERS;
using ZemExceptionFilter = long(__stdcall*)(_EXCEPTION_POINTERS*);

extern "C" {
void _pei386_runtime_relocator() {}
int _matherr(struct _exception*) { return 0; }
ZemExceptionFilter __mingw_oldexcpt_handler = nullptr;
long __stdcall _gnu_exception_handler(_EXCEPTION_POINTERS* exception) {
  return __mingw_oldexcpt_handler ? __mingw_oldexcpt_handler(exception) : 0;  // EXCEPTION_CONTINUE_SEARCH
}
}
