# check_layer(<library> <include flags> <allowed headers> <forbidden headers>)
# Compiles each header alone with the library's include paths: an allowed one
# must build, a forbidden one must not be found. Run with -DCXX=<compiler>.
cmake_minimum_required(VERSION 3.25)

function(compile_header flags header result error)
  execute_process(COMMAND ${CXX} -std=c++20 -fPIC -fsyntax-only ${flags} -include ${header} -x c++ /dev/null
    RESULT_VARIABLE failed ERROR_VARIABLE why)
  set(${result} ${failed} PARENT_SCOPE)
  set(${error} "${why}" PARENT_SCOPE)
endfunction()

function(check_layer library flags allowed forbidden)
  separate_arguments(allowed)
  separate_arguments(forbidden)
  foreach(header ${allowed})
    compile_header("${flags}" ${header} failed why)
    if(failed)
      message(SEND_ERROR "${library} cannot include ${header}, which its layer may:\n${why}")
    endif()
  endforeach()
  foreach(header ${forbidden})
    compile_header("${flags}" ${header} failed why)
    if(NOT why MATCHES "${header}: No such file")
      message(SEND_ERROR "${library} reaches ${header}, which lies in a layer above it")
    endif()
  endforeach()
endfunction()
