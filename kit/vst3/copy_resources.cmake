# cmake -DSOURCE=<resources folder> -DDESTINATION=<bundle>/Contents/Resources
#       [-DREQUIRED=<file>,<file>...] [-DREQUIRED_HINT=<text>] [-DGENERATED=<folder>]
#       -P copy_resources.cmake
# Fills a bundle's resource folder from the source tree at every build, so presets and
# fonts added later arrive too; what does not exist yet is skipped, except the REQUIRED
# files (paths below SOURCE): a missing one stops the build with REQUIRED_HINT. The files
# of GENERATED (resources the build made) are copied into the folder's top.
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
if(GENERATED AND IS_DIRECTORY "${GENERATED}")
  file(COPY "${GENERATED}/" DESTINATION "${DESTINATION}")
endif()
