# cmake -DSOURCE=<resources folder> -DDESTINATION=<bundle>/Contents/Resources
#       [-DREQUIRED=<file>,<file>...] [-DREQUIRED_HINT=<text>] -P copy_resources.cmake
# Fills a bundle's resource folder from the source tree at every build, so presets and
# fonts added later arrive too; what does not exist yet is skipped, except the REQUIRED
# files (paths below SOURCE): a missing one stops the build with REQUIRED_HINT.
string(REPLACE "," ";" required "${REQUIRED}")
set(missing "")
foreach(file IN LISTS required)
  if(NOT EXISTS "${SOURCE}/${file}")
    list(APPEND missing "${SOURCE}/${file}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "Missing resources:\n  ${missing_text}\n${REQUIRED_HINT}")
endif()
file(MAKE_DIRECTORY "${DESTINATION}")
if(IS_DIRECTORY "${SOURCE}/Presets")
  file(REMOVE_RECURSE "${DESTINATION}/Presets")
  file(COPY "${SOURCE}/Presets" DESTINATION "${DESTINATION}")
endif()
# The fonts with their licence text, which must travel with them.
file(GLOB fonts "${SOURCE}/fonts/*.ttf" "${SOURCE}/fonts/*.txt")
if(fonts)
  file(MAKE_DIRECTORY "${DESTINATION}/fonts")
  file(COPY ${fonts} DESTINATION "${DESTINATION}/fonts")
endif()
