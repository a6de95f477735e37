# Sourced by the project's scripts: where the machine-wide caches live (outside the work tree).
OMBREL_CACHE=${OMBREL_CACHE:-/var/cache/ombrel}
OMBREL_MINGW_PREFIX=${OMBREL_MINGW_PREFIX:-$OMBREL_CACHE/mingw64}
WINEPREFIX=${WINEPREFIX:-$OMBREL_CACHE/wine}
WINEARCH=win64
WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts in a fresh prefix.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export OMBREL_CACHE OMBREL_MINGW_PREFIX WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
