# Whether the network parts (the ONVIF client, zelt dome-sim, zelt follow)
# are built: they need zelt serve's build and cpp-httplib for the machine's
# own architecture, and pugixml, OpenSSL and libjpeg-turbo (all from
# scripts/packages.txt). A 32-bit or cross build goes without them.
# Sets ZELT_ONVIF; included by tools/ and by the tests (added before it).
include(${CMAKE_CURRENT_LIST_DIR}/../serve/serve_deps.cmake)
set(ZELT_ONVIF OFF)
find_package(PkgConfig QUIET)
if(ZELT_SERVE AND PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  if(NOT TARGET PkgConfig::ZELT_HTTPLIB)
    pkg_check_modules(ZELT_HTTPLIB QUIET IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  if(NOT TARGET PkgConfig::ZELT_TURBOJPEG)
    pkg_check_modules(ZELT_TURBOJPEG QUIET IMPORTED_TARGET GLOBAL libturbojpeg)
  endif()
  find_package(pugixml QUIET)
  find_package(OpenSSL QUIET)
  if(TARGET PkgConfig::ZELT_HTTPLIB AND TARGET PkgConfig::ZELT_TURBOJPEG AND
     TARGET pugixml::pugixml AND TARGET OpenSSL::Crypto)
    set(ZELT_ONVIF ON)
  endif()
endif()
