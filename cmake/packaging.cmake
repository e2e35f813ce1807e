# Read by cpack as it makes the packages. Without `file` and dpkg-shlibdeps
# CPack still makes a .deb, but one that names none of the libraries it needs:
# it would install anywhere and then fail to start. Refuse instead, naming
# what to install.
cmake_policy(SET CMP0109 NEW)  # a tool is a file that can be run
if(CPACK_GENERATOR STREQUAL "DEB")
  set(velmora_missing)
  foreach(tool file dpkg-shlibdeps)
    find_program(velmora_tool_${tool} ${tool})
    if(NOT velmora_tool_${tool})
      list(APPEND velmora_missing ${tool})
    endif()
  endforeach()
  if(velmora_missing)
    list(JOIN velmora_missing " and " missing)
    message(FATAL_ERROR "cannot make the package: ${missing} not found, without which it would name none of "
      "the libraries it needs. Install what it needs first (as root): ./scripts/install-deps.sh package "
      "(the Debian packages file and dpkg-dev)")
  endif()
endif()
