# cmake -DSOURCE=<resources folder> -DDESTINATION=<bundle>/Contents/Resources -P copy_resources.cmake
# Fills a bundle's resource folder from the source tree at every build, so presets and
# fonts added later arrive too; what does not exist yet is skipped.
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
