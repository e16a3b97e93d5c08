# The project's version is the newest entry's of debian/changelog, the one place it is
# raised: the package, `--version` and the AppStream release all come from it. Read before
# project(), which takes it; a changed changelog configures the build again.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog _hw_changelog_head LIMIT_COUNT 1)
if(NOT _hw_changelog_head MATCHES "^heartwell \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "debian/changelog must start with \"heartwell (MAJOR.MINOR.PATCH) ...\", "
                      "not \"${_hw_changelog_head}\"")
endif()
set(HEARTWELL_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
