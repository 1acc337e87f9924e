# cmake -DNM=nm -DLIBRARY=libvantor.so -DEXPECTED=exports.txt -P check_exports.cmake
# The dynamic symbols LIBRARY defines, with their versions, against the list in EXPECTED.
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed (${status})")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(actual "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")  # address, kind, then the name
  # The version node itself: GNU nm prints VANTOR_1, llvm-nm VANTOR_1@@VANTOR_1.
  if(name MATCHES "^([^@]+)@@(.+)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    set(name "${CMAKE_MATCH_1}")
  endif()
  list(APPEND actual "${name}")
endforeach()
list(SORT actual)

file(STRINGS "${EXPECTED}" expected REGEX "^[^#]")
list(SORT expected)

set(added ${actual})
list(REMOVE_ITEM added ${expected})
set(lost ${expected})
list(REMOVE_ITEM lost ${actual})
if(added OR lost)
  list(JOIN added "\n  " added_text)
  list(JOIN lost "\n  " lost_text)
  message(FATAL_ERROR "${LIBRARY} exports differ from ${EXPECTED}\n"
                      "exported but not listed:\n  ${added_text}\nlisted but not exported:\n  ${lost_text}")
endif()
list(LENGTH actual count)
message(STATUS "${LIBRARY}: exactly the ${count} listed symbols")
