# Checks the core's include layers: every #include "folder/..." in the core names a folder its
# layer may use. Run as a script:
#
#   cmake -DSOURCE_DIR=<the src folder> [-DSTAMP=<file to touch when clean>] -P check_layers.cmake
#
# The build runs it before the core compiles; a wrong include ends the build with every
# offending line listed.
#
#   model/                  model/ only
#   storage/                model/ and storage/
#   the rest of the core    anything but the front ends' ui/
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_layers.cmake: SOURCE_DIR is not set")
endif()

set(problems "")

# Checks every header and source below `folder`: the folder of each quoted include must match
# `allowed` and must not match `forbidden` (either may be empty).
function(check_folder folder allowed forbidden)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp"
        "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "\"([^\"/]+)/")
                continue()
            endif()
            set(used "${CMAKE_MATCH_1}")
            if((allowed AND NOT used MATCHES "${allowed}") OR
               (forbidden AND used MATCHES "${forbidden}"))
                file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
                string(STRIP "${line}" line)
                list(APPEND problems "  ${name}: ${line} (${folder}/ may not include ${used}/)")
            endif()
        endforeach()
    endforeach()
    set(problems "${problems}" PARENT_SCOPE)
endfunction()

check_folder(model "^model$" "")
check_folder(storage "^(model|storage)$" "")
foreach(folder keyclick schemes help companion app view platform)
    check_folder(${folder} "" "^ui$")
endforeach()

if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Includes across the core's layers:\n${text}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
