/*
 * Parses short JSON texts into the debug-mode record with records::FromJson and writes the record
 * back with records::ToJson, then checks values, error paths and exact output. Each test builds
 * its own input and shares nothing with the others, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "config/debug_mode_records.h"
#include "records/json.h"

namespace {

using Halvane::DebugMode;

TEST(DebugModeRecords, ReadsEnableAndReplaySettings) {
    auto r = records::FromJson<DebugMode>(
        R"({"enable":true,"eifMode":{"enable":true,"url":"C:\\frames\\paris.eif"}})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_TRUE(r->enable);
    ASSERT_TRUE(r->eifMode);
    EXPECT_TRUE(r->eifMode->enable);
    // Carried as written; the player source turns backslashes into slashes.
    EXPECT_EQ(r->eifMode->url, "C:\\frames\\paris.eif");
}

TEST(DebugModeRecords, AbsentOrNullReplaySettingsAreEmpty) {
    // A missing key and an explicit null are two inputs with one meaning: both must leave the
    // optional empty.
    for (const char* json : {R"({"enable":true})", R"({"enable":true,"eifMode":null})"}) {
        auto r = records::FromJson<DebugMode>(json);
        ASSERT_TRUE(r) << r.ErrorText();
        EXPECT_TRUE(r->enable);
        EXPECT_FALSE(r->eifMode) << json;
    }
}

TEST(DebugModeRecords, KeysMatchIgnoringCase) {
    auto r = records::FromJson<DebugMode>(R"({"Enable":true,"EifMode":{"ENABLE":true,"Url":"/f.eif"}})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_TRUE(r->enable);
    ASSERT_TRUE(r->eifMode);
    EXPECT_EQ(r->eifMode->url, "/f.eif");
}

TEST(DebugModeRecords, WrongTypeIsAnErrorNamingTheKey) {
    auto r = records::FromJson<DebugMode>(R"({"enable":true,"eifMode":{"enable":"yes"}})");
    ASSERT_FALSE(r);
    // Nested keys are joined with a dot, so the error names the inner value that failed.
    EXPECT_EQ(r.GetError().path, "eifMode.enable");
}

TEST(DebugModeRecords, WritesCompactInFieldOrder) {
    DebugMode d;
    // An empty optional is written as null, so both keys appear even in a default record.
    EXPECT_EQ(records::ToJson(d), R"({"enable":false,"eifMode":null})");
    d.enable = true;
    d.eifMode = Halvane::EifMode{true, "/sdcard/a.eif"};
    EXPECT_EQ(records::ToJson(d), R"({"enable":true,"eifMode":{"enable":true,"url":"/sdcard/a.eif"}})");
}

}  // namespace
