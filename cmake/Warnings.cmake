# Every target of ours is built strictly; third-party headers come in as system includes.
# Warnings stay warnings for users and packagers, whose compilers we do not choose; CI turns
# them into errors.
option(ZALVO_WERROR "Treat warnings as errors" OFF)

function(zalvo_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Wnon-virtual-dtor -Wold-style-cast)
    if(ZALVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
