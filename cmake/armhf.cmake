# SPDX-License-Identifier: MIT
# Cross build for the device's ARM core (armhf), with Debian's cross compiler
# and armhf multiarch libraries; programs run under qemu-arm, with "/" as
# the prefix of the guest's paths (tools/vm/qemu-armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/vm/qemu-armhf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "")
# GCC notes, for every std::vector of a class type, that ARM's parameter
# passing changed in GCC 7.1; all of this is built with one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
