#include "core/yaml/yaml_document.h"

#include <gtest/gtest.h>

namespace tavolen::core::yaml {
namespace {

// The YAML library reports a stray flow indicator at the top level as an
// empty document, again and again at the same place: reading such a text used
// to collect documents until memory ran out.
TEST(YamlDocumentTest, AStrayFlowIndicatorIsAFaultNotEndlessDocuments) {
  for (const char* text : {",", ", x", "name: A\n---\n,"}) {
    for (const auto& read : {load_single_document(text), load_single_document_or_empty(text)}) {
      ASSERT_FALSE(read.has_value()) << text;
      EXPECT_NE(read.error().message, "") << text;
    }
  }
  const auto stray = load_single_document(", x");
  EXPECT_EQ(stray.error().to_string(),
            "the YAML reader cannot read past this point at line 1 column 1");
}

TEST(YamlDocumentTest, CountsDocumentsAndNamesWhereTheSecondStarts) {
  EXPECT_TRUE(load_single_document("a: 1\n...\n")->IsMap());
  EXPECT_TRUE(load_single_document("--- |\n  text\n")->IsScalar());
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a: 1\n---\nb: 2", "the text holds more than one YAML document at line 3 column 1"},
      {"---\n---\n", "the text holds more than one YAML document at line 3 column 1"},
      {"a: 1\n--- !!str x\n", "the text holds more than one YAML document at line 2 column 5"},
      {"a: 1\n---\nb: [", "end of sequence flow not found at line 3 column 1"},
  };
  for (const auto& c : cases) {
    const auto read = load_single_document(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tavolen::core::yaml
