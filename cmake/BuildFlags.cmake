# A packager's flags come from the environment: CMake itself takes CFLAGS, CXXFLAGS and
# LDFLAGS when a build tree is first configured; CPPFLAGS (-D_FORTIFY_SOURCE=2 among
# Debian's) it ignores, so they join both compilers' flags here, the same way and at the
# same time, unless they are there already (debhelper puts them there itself). Read before
# project(), which makes the cache variables from the environment. A preset or a -D that
# sets CMAKE_<LANG>_FLAGS keeps its own flags, as CMake does for CFLAGS.
if(DEFINED ENV{CPPFLAGS} AND NOT "$ENV{CPPFLAGS}" STREQUAL "")
  foreach(_hw_pair "C;CFLAGS" "CXX;CXXFLAGS")
    list(GET _hw_pair 0 _hw_lang)
    list(GET _hw_pair 1 _hw_variable)
    if(NOT DEFINED CMAKE_${_hw_lang}_FLAGS)
      string(FIND " $ENV{${_hw_variable}} " " $ENV{CPPFLAGS} " _hw_found)
      if(_hw_found EQUAL -1)
        string(STRIP "$ENV{${_hw_variable}} $ENV{CPPFLAGS}" _hw_flags)
        set(ENV{${_hw_variable}} "${_hw_flags}")
      endif()
    endif()
  endforeach()
endif()
