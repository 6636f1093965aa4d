# Clang links with lld where it is installed: the sanitizer build's programs link in a third of
# the time the system linker takes. GCC and a clang without lld keep the default linker.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld ZALVO_LINKER_LLD)
    if(ZALVO_LINKER_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
