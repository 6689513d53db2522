// sfx_runtime.h - what the stub's runtime (app/sfx_runtime.cpp) asks of the program
#pragma once

// Called once memory cannot be had where the C++ library would throw (a
// container growing, a plain new): the program tells the user as it tells of
// an archive it cannot open, and ends. The runtime has given back its reserve
// first, so the message has memory to be shown with. Defined in
// app/sfx_main.cpp; never returns.
[[noreturn]] void SfxOutOfMemory();
