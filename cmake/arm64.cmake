# SPDX-License-Identifier: MIT
# Cross build for an ARMv8 core (arm64), with Debian's cross compiler and
# arm64 multiarch libraries; programs run under qemu-aarch64, with "/" as
# the prefix of the guest's paths (tools/vm/qemu-arm64).
#
# The linker's default 64 KiB page alignment is kept, so that the library
# loads under any arm64 kernel (4, 16 or 64 KiB pages); the padding it adds
# to the file is zeros, which a compressed firmware image does not pay for.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/vm/qemu-arm64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
# GCC notes, for every std::vector of a class type, that the parameter
# passing of some aggregates changed in GCC 9; all of this is built with one
# compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
