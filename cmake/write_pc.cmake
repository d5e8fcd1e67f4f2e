# SPDX-License-Identifier: MIT
# Writes a pkg-config file at install time (included by an install(CODE)
# rule), for the prefix it is installed under: PC_TEMPLATE becomes PC_FILE,
# with PC_LIBDIR and PC_INCLUDEDIR below ${prefix} unless they are absolute.
# The paths stay as a system's own .pc files have them, so that pkg-config
# puts a sysroot (PKG_CONFIG_SYSROOT_DIR) in front of them.
set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${PC_${dir}}")
    set(PC_${dir}_PATH "${PC_${dir}}")
  else()
    set(PC_${dir}_PATH "\${prefix}/${PC_${dir}}")
  endif()
endforeach()
configure_file("${PC_TEMPLATE}" "${PC_FILE}" @ONLY)
