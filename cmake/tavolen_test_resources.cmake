# The browser load, a resource of scripts/test-resources.json that scripts/test
# hands to CTest. The browser-test shards each take one share and run side by
# side; the window tests and the live Chromium tests take every share, so they
# never run beside a shard (beside two shards on two cores the window test's
# browser cases took over ten times as long) nor beside one another, while the
# C++ tests, which take none, still run beside them. Without the file (a bare
# `ctest`), CTest ignores the shares and runs everything side by side.
set(TAVOLEN_BROWSER_LOAD_SHARE "browser_load:1")
set(TAVOLEN_BROWSER_LOAD_ALL "browser_load:64")
