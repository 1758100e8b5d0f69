# libvterm, the terminal emulator through which the tests, the fuzz targets
# and the benchmarks read the program's screen back: found once, here, for
# all of them (PkgConfig::VTERM).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
