# Compresses INPUT into OUTPUT with GZIP as Debian wants it: best compression, and no name
# or time stamp in the header, so that the same input gives the same bytes.
# cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P compress.cmake
execute_process(COMMAND ${GZIP} -9nc ${INPUT} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "gzip ${INPUT}: ${rc}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
