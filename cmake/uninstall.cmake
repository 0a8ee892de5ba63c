# cmake -DKOMBU_BUILD_DIR=... -DKOMBU_PREFIX=... -DKOMBU_DATA_FOLDER=share/kombu
#       -DKOMBU_DOC_FOLDER=share/doc/kombu -DKOMBU_TERMINFO_FOLDER=share/terminfo
#       -P uninstall.cmake
# Removes, under $DESTDIR, every file that installing the build with that
# prefix puts in place, then the folders that are KOMBU's alone once empty.
string(RANDOM LENGTH 12 suffix)
set(stage ${KOMBU_BUILD_DIR}/uninstall-stage-${suffix})
file(REMOVE_RECURSE ${stage})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${KOMBU_BUILD_DIR} --prefix ${KOMBU_PREFIX}
  OUTPUT_QUIET RESULT_VARIABLE staged)
if(NOT staged EQUAL 0)
  file(REMOVE_RECURSE ${stage})
  message(FATAL_ERROR "cannot tell which files an install puts in place; nothing was removed")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
file(REMOVE_RECURSE ${stage})

set(destination "$ENV{DESTDIR}")
string(REGEX REPLACE "^/+|/+$" "" KOMBU_PREFIX_RELATIVE "${KOMBU_PREFIX}")
foreach(file IN LISTS installed)
  set(path "${destination}/${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()

# Folders that are KOMBU's alone go too once empty: its data and
# documentation folders, and the terminfo folder with its letter folders
# (other entries keep them).  rmdir leaves a folder that still holds anything.
set(folders)
foreach(file IN LISTS installed)
  string(FIND "${file}" "${KOMBU_PREFIX_RELATIVE}/${KOMBU_TERMINFO_FOLDER}/" at)
  if(at EQUAL 0)
    get_filename_component(letter "${file}" DIRECTORY)
    list(APPEND folders "${destination}/${letter}")
  endif()
endforeach()
foreach(folder ${KOMBU_DATA_FOLDER} ${KOMBU_DOC_FOLDER} ${KOMBU_TERMINFO_FOLDER})
  list(APPEND folders "${destination}${KOMBU_PREFIX}/${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(path IN LISTS folders)
  if(IS_DIRECTORY "${path}")
    execute_process(COMMAND rmdir "${path}" ERROR_QUIET)
  endif()
endforeach()
