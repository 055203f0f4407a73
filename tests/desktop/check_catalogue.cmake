# The English catalogue holds every text of the interface: lupdate, run over the code into a
# copy of it, changes nothing. Run as:
#   cmake -DLUPDATE=<lupdate> -DSOURCE=<source root> -DSCRATCH=<scratch folder> -P check_catalogue.cmake
set(catalogue "${SOURCE}/desktop/translations/orvo_en.ts")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(COPY "${catalogue}" DESTINATION "${SCRATCH}")
execute_process(
  COMMAND "${LUPDATE}" -silent -I . -locations none -no-obsolete -source-language zh_CN -target-language en
          desktop convert/window wdat/window app -ts "${SCRATCH}/orvo_en.ts"
  WORKING_DIRECTORY "${SOURCE}" RESULT_VARIABLE updated)
if(NOT updated EQUAL 0)
  message(FATAL_ERROR "lupdate ended with ${updated}")
endif()
file(READ "${catalogue}" before)
file(READ "${SCRATCH}/orvo_en.ts" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "desktop/translations/orvo_en.ts is behind the code: run `make translations` and translate what it marks unfinished")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
