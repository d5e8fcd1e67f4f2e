# SPDX-License-Identifier: MIT
# Cross build for an ARMv5 core (armel: soft-float EABI, ARMv5TE), with
# Debian's cross compiler and its own libc (/usr/arm-linux-gnueabi); the
# other armel libraries are unpacked into build/cache/armel-sysroot by
# `scripts/setup armel`, since Debian's libc6:armel cannot be installed
# beside the host's.  Programs run under qemu-arm as an ARM926 core, so that
# an instruction newer than ARMv5 fails the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
get_filename_component(ARMEL_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/cache/armel-sysroot ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${ARMEL_SYSROOT} /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/vm/qemu-armel)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabi-pkg-config CACHE FILEPATH "")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
