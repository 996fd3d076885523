/*
 * Checks how two kinds of cloud reply, for a content and for an annotation, are read from JSON
 * into records. A reader returns either the record or an error with a path and a text. Unknown or
 * missing keys are accepted and leave defaults, while a wrong type or text that is not JSON is an
 * error.
 */
#include <gtest/gtest.h>

#include "config/cloud_records.h"

namespace {

using Vistrel::Network::CLS::ReadGetARAnnotationResult;
using Vistrel::Network::OC::ReadGetContentResult;

TEST(ContentReply, ReadsResultAndIgnoresOtherKeys) {
    auto r = ReadGetContentResult(
        R"({"statusCode":200,"msg":"ok","result":{"modified":1735480000000,"key":"store/2024/markers.glb",)"
        R"("resourceUrl":"https://127.0.0.1:8443/files/Bundles/markers.glb","size":1234}})");
    ASSERT_TRUE(r) << r.ErrorText();
    // The value is beyond the 32-bit range, so the field has to be a 64-bit integer.
    EXPECT_EQ(r->result.modified, 1735480000000);
    EXPECT_EQ(r->result.key, "store/2024/markers.glb");
    EXPECT_EQ(r->result.resourceUrl, "https://127.0.0.1:8443/files/Bundles/markers.glb");
    // The status fields are not read, so the message stays empty.
    EXPECT_EQ(r->Msg(), "");
}

TEST(ContentReply, MissingOrNullResultLeavesAnEmptyRecord) {
    // An absent, a null and an empty result all read successfully, so success alone does not mean
    // that there is an address to fetch.
    for (const char* json : {"{}", R"({"result":null})", R"({"Result":{}})"}) {
        auto r = ReadGetContentResult(json);
        ASSERT_TRUE(r) << json << r.ErrorText();
        EXPECT_EQ(r->result.modified, 0);
        EXPECT_EQ(r->result.resourceUrl, "");
    }
}

TEST(ContentReply, WrongTypeAndMalformedReplyFail) {
    auto wrong = ReadGetContentResult(R"({"result":{"modified":"yesterday"}})");
    ASSERT_FALSE(wrong);
    // The error path joins the nested keys with dots, so it names the field and not just the
    // object around it.
    EXPECT_EQ(wrong.GetError().path, "result.modified");
    auto html = ReadGetContentResult("<html>502 Bad Gateway</html>");
    ASSERT_FALSE(html);
    EXPECT_NE(html.ErrorText().find("malformed JSON"), std::string::npos) << html.ErrorText();
}

TEST(AnnotationReply, ReadsTheFileAddressCaseInsensitively) {
    auto r = ReadGetARAnnotationResult(R"({"status":0,"result":{"TesselUrl":"https://127.0.0.1:8443/a/plaza.json"}})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->result.tesselUrl, "https://127.0.0.1:8443/a/plaza.json");
}

}  // namespace
