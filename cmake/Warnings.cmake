# Warnings.cmake: the warnings of every target of this tree; they stop the build only with
# QUARIX_WERROR (on in the presets and CI, off for a distribution's or a user's plain build,
# where a newer or older compiler must not fail on a warning we have not seen).
option(QUARIX_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -Wnon-virtual-dtor -Wold-style-cast)
if(QUARIX_WERROR)
  add_compile_options(-Werror)
endif()
