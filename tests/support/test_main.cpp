// GoogleTest main for tests that use libcurl: global initialisation once, before any thread.
#include <curl/curl.h>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    curl_global_cleanup();
    return rc;
}
