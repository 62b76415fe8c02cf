/*
 * Runs the rewriting on whole small documents held in two tables: one of inputs that must change,
 * with their exact results, and one of inputs that must come back identical.
 */
#include "app/import/reference_images.h"

#include <gtest/gtest.h>

namespace tavolen::app::import {
namespace {

// Each row compares the complete output, so a newline lost or a definition line wrongly kept fails
// as surely as a wrong address.
TEST(ReferenceImagesTest, ResolvableReferencesBecomeInlineImages) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"full form, definition last, case-insensitive label",
       "Intro\n![Chart][c1]\nmore\n[C1]: data:image/png;base64,AAA\n",
       "Intro\n![Chart](data:image/png;base64,AAA)\nmore\n"},
      {"shortcut form alone on a line", "![Logo]\n\n[logo]: https://x.test/l.png\n",
       "![Logo](https://x.test/l.png)\n\n"},
      {"shortcut form before other text", "see ![Logo], then\n[logo]: http://x.test/l\n",
       "see ![Logo](http://x.test/l), then\n"},
      {"collapsed form", "![Logo][]\n[logo]: https://x.test/l.png \"Title\"\n",
       "![Logo](https://x.test/l.png)\n"},
      {"address in angle brackets", "![a][b]\n  [b]:  <https://x.test/p> \"T\"\n",
       "![a](https://x.test/p)\n"},
      {"first of two definitions wins, both go", "![a][k]\n[k]: https://one\n[K]: https://two\n",
       "![a](https://one)\n"},
      {"an unused definition stays", "![a][k]\n[k]: https://one\n[other]: https://two\n",
       "![a](https://one)\n[other]: https://two\n"},
      {"alt text keeps its case and spaces", "![ My Chart ][ Key ]\n[key]: data:x",
       "![ My Chart ](data:x)\n"},
      {"unicode label folding", "![x][ÉTÉ]\n[été]: https://e\n", "![x](https://e)\n"},
      {"inline image and link reference untouched beside a resolved one",
       "![x](y) [text][k] ![z][k]\n[k]: https://k\n", "![x](y) [text][k] ![z](https://k)\n"},
      {"unknown label stays as written", "![a][nope] ![b][k]\n[k]: https://k\n",
       "![a][nope] ![b](https://k)\n"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inline_markdown_reference_images(c.input), c.output);
  }
}

// The rows leave by different early returns. The last one fails the UTF-8 check, the unused
// definition and the unclosed image get as far as an empty set of used keys, and the others yield
// no definition at all.
TEST(ReferenceImagesTest, DocumentsWithNothingToResolveComeBackByteForByte) {
  const std::string cases[] = {
      "",
      "no images at all\r\n",
      "![a][r]\n[r]: images/a.png\n",     // a relative address is an ordinary line
      "![a][r]\n[r] : https://x\n",       // a space before the colon
      "![a][r]\n[r]: <\n",                // a lone angle bracket
      "![a][r]\n[r]: ftp://x\n",          // another scheme
      "![a][r]\n[r]: <https://x y>\n",    // the first token keeps its bracket
      "![a][r]\n[r]:\n",                  // no address
      "![a][missing]\n[r]: https://x\n",  // nothing uses the definition
      "![a\n[a]: https://x",              // no closing bracket on the image's line
      "![a][r]\n[r]: https://x\n\xff\n",  // not UTF-8
  };
  for (const auto& input : cases) {
    // The input serves as its own label here.
    SCOPED_TRACE(input);
    EXPECT_EQ(inline_markdown_reference_images(input), input);
  }
}

}  // namespace
}  // namespace tavolen::app::import
