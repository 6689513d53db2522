// sfx_runtime.cpp - the stub's C++ runtime pieces for a build without exceptions
//
// The stub is compiled with -fno-exceptions (cmake/sfx-stub.cmake). What the
// C++ library would report by throwing - memory that cannot be had, a
// container asked to grow beyond its maximum - is handed to the program
// (SfxOutOfMemory, app/sfx_main.cpp), which shows the failure text of an
// archive that cannot be opened and ends with that status, rather than the
// process ending without a word. These definitions replace the library's
// own, so its exception machinery (unwinder, type information, the verbose
// terminate handler with its demangler) stays out of the image.
#include "app/sfx_runtime.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Memory held back from the start and given back when memory runs out, so
// that the message telling of it can still be built and shown.
constexpr std::size_t kReserveSize = 256 * 1024;
void* g_reserve = std::malloc(kReserveSize);

[[noreturn]] void OutOfMemory() {
  std::free(g_reserve);
  g_reserve = nullptr;
  SfxOutOfMemory();
}
// No object may be larger than half the address space; a larger request
// (for instance an array count that overflowed) fails without asking.
constexpr std::size_t kMaxObjectSize = static_cast<std::size_t>(-1) / 2;
void* Allocate(std::size_t size) { return size > kMaxObjectSize ? nullptr : std::malloc(size ? size : 1); }
}  // namespace

// The replaceable global allocation functions ([new.delete]): malloc and
// free underneath; a throwing form that cannot allocate hands over to the
// program, a nothrow form gives null to its caller, who fails cleanly.
void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (!p) OutOfMemory();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The C++ library's internal reporting functions, called by the container
// templates instantiated in the stub's code; the library's versions throw.
namespace std {
void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char*) { OutOfMemory(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std

// Called through the vtable slot of a pure virtual function, which only a
// half-constructed or destroyed object can reach.
extern "C" void __cxa_pure_virtual() { std::abort(); }
