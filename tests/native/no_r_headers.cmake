# Fails when a file of the engine (src/fit) or of the kernels (src/linalg)
# includes one of R's headers, or the R boundary's own include (r_api.h):
# only src/r may touch R, so that the engine and the kernels build and are
# tested without it. Run by CTest: cmake -DQUILLON_SRC=<src> -P no_r_headers.cmake
file(GLOB_RECURSE sources "${QUILLON_SRC}/fit/*.h" "${QUILLON_SRC}/fit/*.cpp"
     "${QUILLON_SRC}/linalg/*.h" "${QUILLON_SRC}/linalg/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        if(line MATCHES "[<\"/](R|Rinternals|Rmath|Rdefines|Rinterface|r_api)\\.h[>\"]"
           OR line MATCHES "[<\"]R_ext/")
            list(APPEND offenders "${source}: ${line}")
        endif()
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n  " message)
    message(FATAL_ERROR "R headers outside src/r:\n  ${message}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files under src/fit and src/linalg, none includes an R header")
