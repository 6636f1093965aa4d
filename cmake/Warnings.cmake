# Every target of ours is built strictly; third-party headers come in as system includes.
function(zalvo_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wpedantic -Wshadow
                                             -Wnon-virtual-dtor -Wold-style-cast)
endfunction()
