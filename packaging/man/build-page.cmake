# Makes one manual page: scdoc turns the source INPUT into roff, roff-fixup.pl finishes it
# for groff (hyphenation, Japanese line breaks), OUTPUT is the page and OUTPUT.gz its
# compressed form. The page's date is SOURCE_DATE_EPOCH, the release date.
# cmake -DSCDOC=... -DPERL=... -DGZIP=... -DFIXUP=... -DSOURCE_DATE_EPOCH=...
#       -DINPUT=... -DOUTPUT=... -P build-page.cmake
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${SCDOC} COMMAND ${PERL} ${FIXUP} INPUT_FILE ${INPUT}
                OUTPUT_FILE ${OUTPUT}.tmp ERROR_VARIABLE errors RESULTS_VARIABLE results)
foreach(rc IN LISTS results)
  if(NOT rc EQUAL 0)
    file(REMOVE ${OUTPUT}.tmp)
    message(FATAL_ERROR "${INPUT}: ${errors}")
  endif()
endforeach()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -DGZIP=${GZIP} -DINPUT=${OUTPUT} -DOUTPUT=${OUTPUT}.gz
                -P ${CMAKE_CURRENT_LIST_DIR}/compress.cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compressing ${OUTPUT} failed")
endif()
