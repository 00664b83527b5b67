#pragma once

// Categories of the single-instance channel and the exact texts that are sent on it.

namespace SingleInstanceMessages {
constexpr const char *newInstanceCategory = "NEW_INSTANCE_IS_TRYING_TO_START";
constexpr const char *closeRunningAppCategory = "CLOSE_RUNNING_APP";
constexpr const char *cancelRefreshCategory = "CANCEL_REFRESH";

constexpr const char *newInstance = R"({"x-category":"NEW_INSTANCE_IS_TRYING_TO_START"})";
constexpr const char *closeRunningApp = R"({"x-category":"CLOSE_RUNNING_APP"})";
constexpr const char *cancelRefresh = R"({"x-category":"CANCEL_REFRESH"})";
} // namespace SingleInstanceMessages
