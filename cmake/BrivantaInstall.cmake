# SPDX-License-Identifier: GPL-3.0-or-later
# Install layout: the program directory goes to <prefix>/lib/brivanta as one folder, laid out
# as build/dist is; the commands on PATH are links into it (the program finds its directory
# through its own resolved path).
set(BRIVANTA_INSTALL_PROGRAM_DIR "lib/brivanta")
if(NOT IS_DIRECTORY "${BRIVANTA_DIST_DIR}")
    message(FATAL_ERROR "BRIVANTA_DIST_DIR must name the program directory before this file")
endif()

# Everything the build puts into the program directory comes along, whoever added it. This
# rule runs before the targets' own ones, which then replace the programs and libraries with
# their install-ready (stripped, RPATH-cleaned) copies, and the data rules, which install the
# pristine shipped settings over whatever a developer changed in build/dist.
install(DIRECTORY "${BRIVANTA_DIST_DIR}/" DESTINATION "${BRIVANTA_INSTALL_PROGRAM_DIR}"
        USE_SOURCE_PERMISSIONS
        PATTERN "*.tmp*" EXCLUDE)
