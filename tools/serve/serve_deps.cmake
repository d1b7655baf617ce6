# Whether zelt serve is built: it needs cpp-httplib and nlohmann/json (from
# scripts/packages.txt). Debian's cpp-httplib is a compiled library for the
# machine's own architecture, so a 32-bit or cross build goes without it.
# Sets ZELT_SERVE; included by tools/ and by its tests (added before it).
set(ZELT_SERVE OFF)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  if(NOT TARGET PkgConfig::ZELT_HTTPLIB)
    pkg_check_modules(ZELT_HTTPLIB QUIET IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  find_package(nlohmann_json 3 QUIET)
  if(TARGET PkgConfig::ZELT_HTTPLIB AND nlohmann_json_FOUND)
    set(ZELT_SERVE ON)
  endif()
endif()
