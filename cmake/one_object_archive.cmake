# SPDX-License-Identifier: MIT
# Remakes the static library ARCHIVE as one object: its own objects and those
# of the static libraries RULES (the start, the rulebook) linked together (ld -r), every hidden symbol made
# local (objcopy --localize-hidden).  Run after the archive is made.
set(work "${ARCHIVE}.one")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(object "${work}/crond_schedule.o")
execute_process(COMMAND "${LINKER}" -r -o "${object}" --whole-archive "${ARCHIVE}" ${RULES} --no-whole-archive
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot link the objects of ${ARCHIVE} into one")
endif()
execute_process(COMMAND "${OBJCOPY}" --localize-hidden "${object}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make the hidden symbols of ${object} local")
endif()
file(REMOVE "${ARCHIVE}")
# D: no dates, owners or modes in the archive, so that builds are the same.
execute_process(COMMAND "${AR}" rcsD "${ARCHIVE}" "${object}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${ARCHIVE}")
endif()
file(REMOVE_RECURSE "${work}")
