# Fails unless LIBRARY defines exactly the seven Blowfish functions as
# unversioned, unmangled dynamic symbols in its text section.
set(expected "T BlowfishDecrypt" "T BlowfishDecryptBlock" "T BlowfishDecryptBuffer"
             "T BlowfishEncrypt" "T BlowfishEncryptBlock" "T BlowfishEncryptBuffer"
             "T BlowfishInit")

execute_process(COMMAND ${NM} -D --defined-only --with-symbol-versions ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z] .+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  string(REPLACE ";" "\n  " got "${exported}")
  message(FATAL_ERROR "unexpected dynamic symbols of ${LIBRARY}:\n  ${got}")
endif()
