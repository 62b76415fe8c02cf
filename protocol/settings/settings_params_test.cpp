/*
 * Checks how the lenient params readers treat missing, mistyped and misnamed members. Each case
 * pairs a params text, or nullopt for no params at all, with either the record it must read into
 * or the exact error message. Several inputs carry two mistakes at once, so the expected message
 * also pins which member is checked first.
 */
#include "protocol/settings/settings_params.h"

#include <gtest/gtest.h>

#include "protocol/places/place_params.h"
#include "testing/params_cases.h"

namespace tavolen::protocol {
namespace {

using params_testing::expect_params_cases;

// A null provider counts as present and is refused like the number 1. Both bad-provider cases
// without a key report the provider, so its type and name are checked before `key`. A key of the
// wrong type reads as missing.
TEST(SettingsParamsTest, AProviderIsNamedByAKnownString) {
  expect_params_cases<AuthSetKeyParams>(
      "auth/setKey",
      {
          {std::nullopt, "missing `key`"},
          {R"({"key":"k"})", AuthSetKeyParams{ProviderName::kAnthropic, "k"}},
          {R"({"provider":"gemini","key":"k"})", AuthSetKeyParams{ProviderName::kGemini, "k"}},
          {R"({"provider":1})", "`provider` must be a string"},
          {R"({"provider":null,"key":"k"})", "`provider` must be a string"},
          {R"({"provider":"OpenAI"})", "unknown provider `OpenAI`"},
          {R"({"provider":"openai","key":1})", "missing `key`"},
      });
  // The number 1 falls back to Anthropic here, but an empty string is still a string and fails the
  // name lookup.
  expect_params_cases<AuthClearParams>(
      "auth/clear", {
                        {std::nullopt, AuthClearParams{ProviderName::kAnthropic}},
                        {R"({"provider":1})", AuthClearParams{ProviderName::kAnthropic}},
                        {R"({"provider":"openai"})", AuthClearParams{ProviderName::kOpenAi}},
                        {R"({"provider":""})", "unknown provider ``"},
                    });
}

// With slot "x" and no content the answer is the missing content; the unknown slot is reported
// once both members are there.
TEST(SettingsParamsTest, AProfileSlotIsCheckedAfterBothMembersAreRead) {
  expect_params_cases<IdentitySetParams>("identity/set",
                                         {
                                             {R"({"slot":"x"})", "missing `content`"},
                                             {R"({"slot":"x","content":"c"})", "unknown slot `x`"},
                                             {R"({"slot":"pinned_context","content":"c"})",
                                              IdentitySetParams{ProfileSlot::kPinnedContext, "c"}},
                                             {R"({"content":"c"})", "missing `slot`"},
                                         });
}

// Elements that are not strings are dropped rather than refused: ["a",2,"b"] reads as a and b. A
// `dest` of 3 reads as none, and params sent as an array match no member by position, so `space`
// is missing.
TEST(PlaceParamsTest, PromotionPathsAreAListOfTexts) {
  expect_params_cases<ProjectsPromoteParams>(
      "projects/promote", {
                              {R"({"space":"s","slug":"p"})", "missing `paths`"},
                              {R"({"space":"s","slug":"p","paths":"a"})", "missing `paths`"},
                              {R"({"space":"s","slug":"p","paths":["a",2,"b"],"dest":3})",
                               ProjectsPromoteParams{"s", "p", {"a", "b"}, std::nullopt}},
                              {R"(["s","p",[]])", "missing `space`"},
                          });
}

}  // namespace
}  // namespace tavolen::protocol
