# Installs the pinned client into the build tree (npm ci) and runs the interop script.
foreach(file package.json package-lock.json interop.js)
    configure_file(${SOURCE_DIR}/${file} ${WORK_DIR}/${file} COPYONLY)
endforeach()

execute_process(
    COMMAND ${NPM} ci --no-audit --no-fund --prefer-offline --loglevel=error
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE npm_result)
if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${npm_result})")
endif()

execute_process(
    COMMAND ${NODE} interop.js ${SIMULATOR}
    WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE node_result)
if(NOT node_result EQUAL 0)
    message(FATAL_ERROR "the official client disagrees with the simulator (${node_result})")
endif()
