// SPDX-License-Identifier: MIT
// The forgot-password flow end to end against the stand-in AAA service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "auth-client.h"
#include "integration-test.h"
#include "standin.h"

namespace {

class Recovery : public test::IntegrationTest {
protected:
    void SetUp() override {
        IntegrationTest::SetUp();
        ASSERT_EQ(auth_register(kEmail, kOldPassword), 0);
    }

    static constexpr const char *kEmail = "a+b@h.x";
    static constexpr const char *kOldPassword = "old-pass1";
};

// The passcode the service last "sent" to `email`, read from its mailbox.
std::string last_passcode(const std::string &email) {
    std::ifstream mailbox(std::getenv("STANDIN_MAILBOX"));
    std::string to, code, found;
    // A later entry for the same address replaces an earlier one. Without a match the result stays
    // empty, which the caller's size check stops.
    while (mailbox >> to >> code) {
        if (to == email) found = code;
    }
    return found;
}

TEST_F(Recovery, FullFlowSetsANewPassword) {
    EXPECT_EQ(auth_find_user(kEmail), 0);
    EXPECT_EQ(auth_send_passcode(kEmail), 0);
    std::string passcode = last_passcode(kEmail);
    ASSERT_EQ(passcode.size(), 6u);

    // Differs from the real code whatever was sent: 000000 is tried as 111111, any other code as
    // 000000.
    std::string wrong = passcode == "000000" ? "111111" : "000000";
    EXPECT_EQ(auth_check_passcode(kEmail, wrong.c_str()), 1);
    EXPECT_STREQ(auth_last_error(), "");
    EXPECT_STREQ(auth_result(), "wrong passcode");
    EXPECT_EQ(auth_check_passcode(kEmail, passcode.c_str()), 0);

    // The successful check above did not spend the passcode; this update does.
    EXPECT_EQ(auth_update_password(kEmail, "new-pass2", passcode.c_str()), 0);
    EXPECT_EQ(auth_login(kEmail, "new-pass2"), 0);
    EXPECT_STRNE(auth_get_token(), "");
    EXPECT_EQ(auth_login(kEmail, kOldPassword), 1);

    // A passcode works once.
    EXPECT_EQ(auth_update_password(kEmail, "new-pass3", passcode.c_str()), -1);
    EXPECT_STREQ(auth_last_error(), "UpdatePassword: HTTP 400");
}

TEST_F(Recovery, RequestsReachTheAaaServiceExactly) {
    // Clears SetUp's registration from the record, so that the indexes below start at the passcode
    // request.
    standin::reset();
    standin::script(R"([{"status":200},{"status":200},{"status":200}])");
    EXPECT_EQ(auth_send_passcode(kEmail), 0);
    EXPECT_EQ(auth_check_passcode("u@h.x", "12 34"), 0);
    EXPECT_EQ(auth_find_user("u@h.x"), 0);
    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &r : requests) EXPECT_EQ(r.listener, "aaa");
    // The whole head is compared, so an added header fails too. The plus must travel as %2B, since
    // a bare one can be read as a space.
    EXPECT_EQ(requests[0].head,
              "GET /api/AAA/SentPassCode?username=a%2Bb%40h.x HTTP/1.1\r\n"
              "Host: " +
                  standin::authority(standin::aaa()) + "\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(requests[1].target, "/api/AAA/CheckPassCode?username=u%40h.x&passcode=12%2034");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].body, R"({"u":"u@h.x"})");
}

TEST_F(Recovery, UnknownAccount) {
    const char *nobody = "nobody@h.x";
    EXPECT_EQ(auth_find_user(nobody), 1);
    EXPECT_STREQ(auth_last_error(), "");
    EXPECT_STREQ(auth_result(), "no such account");
    // Unlike the lookup, a refusal here is a failure, yet the service's words are still kept.
    EXPECT_EQ(auth_send_passcode(nobody), -1);
    EXPECT_STREQ(auth_last_error(), "SentPassCode: HTTP 400");
    EXPECT_STREQ(auth_result(), "no such account");
}

TEST_F(Recovery, LongAnswerKeepsItsFirstBytes) {
    standin::script(R"([{"status":400,"stream_bytes":70000}])");
    EXPECT_EQ(auth_find_user(kEmail), 1);
    // One byte of the buffer is left for the terminating NUL.
    EXPECT_EQ(std::string(auth_result()), std::string(AUTH_CLIENT_RESULT_SIZE - 1, 'x'));
}

}  // namespace
