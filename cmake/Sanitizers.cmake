# OBLIMAR_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of its own (scripts/test --sanitize). Undefined behaviour stops the program, so a test
# that runs into it fails instead of printing a line nobody reads.
option(OBLIMAR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(OBLIMAR_SANITIZE)
    set(oblimar_sanitizers -fsanitize=address,undefined)
    add_compile_options(${oblimar_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(${oblimar_sanitizers})

    # The display tests keep Mesa's software GL driver loaded to the end (KeepGlDriverLoaded.cpp).
    find_library(OBLIMAR_GL_DRIVER NAMES swrast_dri.so PATH_SUFFIXES dri)
    if(OBLIMAR_GL_DRIVER)
        add_library(oblimar_gl_driver INTERFACE)
        target_sources(oblimar_gl_driver INTERFACE ${CMAKE_CURRENT_LIST_DIR}/KeepGlDriverLoaded.cpp)
        target_compile_definitions(oblimar_gl_driver INTERFACE OBLIMAR_GL_DRIVER_PATH="${OBLIMAR_GL_DRIVER}")
        target_link_libraries(oblimar_gl_driver INTERFACE ${CMAKE_DL_LIBS})
    else()
        message(WARNING "Mesa's swrast_dri.so was not found: display tests may report the driver's memory as leaked")
    endif()
endif()
