# One interface target carries the language standard, the warnings and the Qt defines
# for every target of the project.
add_library(orv_options INTERFACE)
add_library(orv::options ALIAS orv_options)

target_compile_features(orv_options INTERFACE cxx_std_20)
target_compile_options(orv_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(orv_options INTERFACE
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER
    QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_UP_TO=0x060000
    BOOST_ASIO_NO_DEPRECATED
    BOOST_BEAST_USE_STD_STRING_VIEW)

option(ORV_WERROR "Treat warnings as errors" OFF)
if(ORV_WERROR)
    target_compile_options(orv_options INTERFACE -Werror)
endif()

# ORV_LINKER: the linker the compiler driver runs (-fuse-ld=NAME), for example lld, which links the
# large sanitizer test programs several times faster than the default; empty keeps the default.
set(ORV_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(ORV_LINKER)
    add_link_options(-fuse-ld=${ORV_LINKER})
endif()

# ORV_SANITIZE: empty, "address,undefined" or "thread".
set(ORV_SANITIZE "" CACHE STRING "Sanitizers to build with")
# The sanitizers' reports need function names, files and lines (-g1 is enough for those and
# compiles faster than the full -g, which debuggers need).
set(ORV_SANITIZE_DEBUG_INFO "-g" CACHE STRING "Debug information option of the sanitizer builds")
if(ORV_SANITIZE)
    target_compile_options(orv_options INTERFACE -fsanitize=${ORV_SANITIZE} -fno-omit-frame-pointer
        ${ORV_SANITIZE_DEBUG_INFO})
    target_link_options(orv_options INTERFACE -fsanitize=${ORV_SANITIZE})
    if(ORV_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Boost.Asio issues std::atomic_thread_fence, which GCC flags under ThreadSanitizer; its
        # handler hand-offs are ordered by the scheduler's mutex anyway.
        target_compile_options(orv_options INTERFACE -Wno-tsan)
    endif()
    if(ORV_SANITIZE MATCHES "undefined")
        target_compile_options(orv_options INTERFACE -fno-sanitize-recover=undefined)
    endif()
endif()
