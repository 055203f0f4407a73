# Installs the build into a scratch prefix and checks what a Linux desktop expects there:
# both programs, the desktop entry (valid under desktop-file-validate), its icon and the
# manual pages. Run as: cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${installed}")
endif()

foreach(file bin/orvo bin/orvo-desktop share/applications/orvo-desktop.desktop
             share/icons/hicolor/scalable/apps/orvo-desktop.svg share/man/man1/orvo.1 share/man/man1/orvo-desktop.1)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/orvo-desktop.desktop"
                RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()

# Shell completion where bash and zsh look for it.
foreach(file share/bash-completion/completions/orvo share/zsh/vendor-completions/_orvo)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The installed command runs from its new place.
execute_process(COMMAND "${PREFIX}/bin/orvo" --help RESULT_VARIABLE helped OUTPUT_QUIET)
if(NOT helped EQUAL 0)
  message(FATAL_ERROR "${PREFIX}/bin/orvo --help ended with ${helped}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
