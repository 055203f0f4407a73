# Installs the build into a scratch prefix and checks what a Linux desktop expects there:
# both programs, the desktop entry (valid under desktop-file-validate), its icon, the MIME
# types of the libraries, the copyright file, the changelog and the gzipped manual pages.
# Run as: cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${installed}")
endif()

foreach(file bin/orvo bin/orvo-desktop share/applications/orvo-desktop.desktop
             share/icons/hicolor/scalable/apps/orvo-desktop.svg share/man/man1/orvo.1.gz
             share/man/man1/orvo-desktop.1.gz share/mime/packages/orvo.xml share/doc/orvo/copyright
             share/doc/orvo/changelog.gz)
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

# The desktop entry opens each library kind the MIME types name, with the file given.
file(READ "${PREFIX}/share/applications/orvo-desktop.desktop" entry)
file(READ "${PREFIX}/share/mime/packages/orvo.xml" types)
if(NOT entry MATCHES "\nExec=orvo-desktop %f\n")
  message(FATAL_ERROR "the desktop entry does not pass the file: ${entry}")
endif()
foreach(kind wil wis wzl jpk)
  if(NOT types MATCHES "<mime-type type=\"application/x-orvo-${kind}\">[^<]*(<comment[^<]*</comment>[^<]*)*<glob pattern=\"\\*\\.${kind}\"/>"
     OR NOT entry MATCHES "MimeType=[^\n]*application/x-orvo-${kind};")
    message(FATAL_ERROR "no MIME type for .${kind} in the desktop entry and orvo.xml")
  endif()
endforeach()
find_program(XMLLINT xmllint)
if(XMLLINT)
  execute_process(COMMAND "${XMLLINT}" --noout "${PREFIX}/share/mime/packages/orvo.xml" RESULT_VARIABLE wellFormed)
  if(NOT wellFormed EQUAL 0)
    message(FATAL_ERROR "orvo.xml is not well-formed")
  endif()
endif()

# The installed command runs from its new place.
execute_process(COMMAND "${PREFIX}/bin/orvo" --help RESULT_VARIABLE helped OUTPUT_QUIET)
if(NOT helped EQUAL 0)
  message(FATAL_ERROR "${PREFIX}/bin/orvo --help ended with ${helped}")
endif()
# The desktop program too, without a display.
foreach(option --help --version)
  execute_process(COMMAND "${PREFIX}/bin/orvo-desktop" ${option} RESULT_VARIABLE helped OUTPUT_VARIABLE said)
  if(NOT helped EQUAL 0 OR NOT said MATCHES "orvo-desktop")
    message(FATAL_ERROR "${PREFIX}/bin/orvo-desktop ${option} ended with ${helped}: ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
