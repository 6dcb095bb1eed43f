# Tests of PKCE authorization and the credential store.

wf_add_gtest(auth_pkce_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/auth_pkce.cpp
    LIBS wf_client_auth wf_client_testing)

# The credential store's logic over its in-memory backend (no keyring).
wf_add_gtest(token_store_seam_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_store_seam.cpp
    LIBS wf_client_auth PkgConfig::LIBSECRET)

# The exchange and revocation against the emulator's token endpoint.
  wf_add_gtest(auth_exchange_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/auth_exchange.cpp
      LIBS wf_client_auth wf_test_support wf_emulator wf_test_main)

# The credential store against a real gnome-keyring. Every case runs in its
# own throw-away D-Bus session with a fresh keyring, so the cases are listed
# here instead of being discovered.
add_executable(token_store_keyring_test ${CMAKE_CURRENT_LIST_DIR}/token_store_keyring.cpp)
target_link_libraries(token_store_keyring_test PRIVATE
    wf_settings wf_client_auth PkgConfig::LIBSECRET GTest::gtest GTest::gtest_main)
foreach(case
    EmptyStore
    SaveTwiceKeepsOneItemWithTheNewToken
    VerifyEqualAndDifferent
    DeleteTwice
    ItemInAnotherCollectionIsFoundVerifiedAndDeleted
    DefaultCollectionIsLookedAtFirst
    LockedCollectionReadsAsAFailureNotAsEmpty)
  add_test(NAME TokenStoreKeyring.${case}
      COMMAND ${WF_WITH_KEYRING} $<TARGET_FILE:token_store_keyring_test>
              --gtest_filter=TokenStoreKeyring.${case})
  set_tests_properties(TokenStoreKeyring.${case} PROPERTIES TIMEOUT 120
      ENVIRONMENT "${WF_TEST_ENV}")
endforeach()

# No Secret Service: a session bus on which nothing can be activated.
add_test(NAME TokenStoreUnavailable.NoService
    COMMAND env -u DISPLAY dbus-run-session
            --config-file=${CMAKE_CURRENT_LIST_DIR}/nosvc-session.conf --
            $<TARGET_FILE:token_store_keyring_test> --gtest_filter=TokenStoreUnavailable.*)
# No bus: the session bus address names a socket that does not exist.
add_test(NAME TokenStoreUnavailable.NoBus
    COMMAND env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wrenfold-no-bus
            $<TARGET_FILE:token_store_keyring_test> --gtest_filter=TokenStoreUnavailable.*)
# No bus address at all and no display to autolaunch one with.
add_test(NAME TokenStoreUnavailable.NoBusAddress
    COMMAND env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=/nonexistent/wrenfold-run
            $<TARGET_FILE:token_store_keyring_test> --gtest_filter=TokenStoreUnavailable.*)
# A keyring that the bus starts on demand but nobody ever unlocked, and no
# display for the prompt that creating the default collection needs. Throw-away
# folders, so that no real keyring file is touched.
add_test(NAME TokenStoreNoPrompt.NeverUnlockedKeyring
    COMMAND sh -c "T=$(mktemp -d \"\${TMPDIR:-/tmp}/wf-noprompt.XXXXXX\") && mkdir -p \"$T/run\" && chmod 700 \"$T/run\" && env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME=\"$T\" XDG_RUNTIME_DIR=\"$T/run\" XDG_DATA_HOME=\"$T/data\" XDG_CONFIG_HOME=\"$T/config\" XDG_CACHE_HOME=\"$T/cache\" dbus-run-session -- \"$0\" --gtest_filter=TokenStoreNoPrompt.*; rc=$?; rm -rf \"$T\"; exit $rc"
            $<TARGET_FILE:token_store_keyring_test>)
set_tests_properties(TokenStoreNoPrompt.NeverUnlockedKeyring PROPERTIES TIMEOUT 120
    ENVIRONMENT "${WF_TEST_ENV};WF_TOKEN_STORE_EXPECT=noprompt")
foreach(t NoService NoBus NoBusAddress)
  set_tests_properties(TokenStoreUnavailable.${t} PROPERTIES TIMEOUT 120
      ENVIRONMENT "${WF_TEST_ENV};WF_TOKEN_STORE_EXPECT=unavailable")
endforeach()
