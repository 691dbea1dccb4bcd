# Project-wide warning and sanitizer flags, applied per target so that
# third-party code built alongside (GoogleTest under MinGW) stays untouched.
function(nabri_target_defaults target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${NABRI_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
            $<$<BOOL:${NABRI_WERROR}>:-Werror>)
    endif()
    if(MINGW)
        # PE objects hold at most 32,767 sections unless told otherwise, and
        # unoptimised files full of template instances come near that.
        target_compile_options(${target} PRIVATE -Wa,-mbig-obj)
    endif()
endfunction()

if(NABRI_SANITIZE AND NOT MSVC)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
