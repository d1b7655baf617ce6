# Whether zelt serve is built: it needs nlohmann/json (from
# scripts/packages.txt) and POSIX sockets, so every build but the Windows
# ones has it. Sets ZELT_SERVE; included by tools/ and by its tests (added
# before it).
set(ZELT_SERVE OFF)
find_package(nlohmann_json 3 QUIET)
if(nlohmann_json_FOUND AND UNIX)
  set(ZELT_SERVE ON)
endif()
