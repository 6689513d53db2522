// fuzz_target_list.h - the fuzz targets, one line each: TVX_FUZZ(name, Function)
//
// name: the program tvx_fuzz_<name>, its body in fuzz_<name>.cpp and its
// inputs in seeds/<name>/ and regressions/<name>/; Function: the body,
// tvx_fuzz::Function. The one list: fuzz_targets.h declares the bodies from
// it, the unit tests replay each target's inputs from it, and CMake
// (tests/fuzz/CMakeLists.txt, tests/CMakeLists.txt) and build.sh read its
// lines for the programs to build and run.
TVX_FUZZ(extract, Extract)
TVX_FUZZ(settings, Settings)
TVX_FUZZ(volume_names, VolumeNames)
TVX_FUZZ(builder_inputs, BuilderInputs)
TVX_FUZZ(deflate, Deflate)
