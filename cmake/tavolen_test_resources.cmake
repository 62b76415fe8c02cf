# The browser load, a resource of scripts/test-resources.json that scripts/test
# hands to CTest. The browser-test shards each take one share and run side by
# side; the window tests and the live Chromium tests take every share, so they
# never run beside a shard (beside two shards on two cores the window test's
# browser cases took over ten times as long) nor beside one another, while the
# C++ tests, which take none, still run beside them. Without the file (a bare
# `ctest`), CTest ignores the shares and runs everything side by side.
set(tavolen_test_resources_file ${PROJECT_SOURCE_DIR}/scripts/test-resources.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tavolen_test_resources_file})
file(READ ${tavolen_test_resources_file} tavolen_test_resources)
# Every share is the file's whole count of slots.
string(JSON tavolen_browser_load_slots GET "${tavolen_test_resources}" local 0 browser_load 0 slots)
set(TAVOLEN_BROWSER_LOAD_SHARE "browser_load:1")
set(TAVOLEN_BROWSER_LOAD_ALL "browser_load:${tavolen_browser_load_slots}")
