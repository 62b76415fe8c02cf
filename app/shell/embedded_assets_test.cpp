/*
 * Tests lookup and unpacking on a small table compressed on the spot, then checks the table built
 * into the executable. The small table makes it possible to damage an entry on purpose; the real
 * one shows that the build's output is complete enough for the entry page to find its script and
 * stylesheet. The MIME types are checked separately, by path alone.
 */
#include "app/shell/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

namespace tavolen::app {
namespace {

// The buffer starts at the worst-case size; `size` gives the encoder that capacity and comes back
// as the length written, to which the result is cut.
std::vector<unsigned char> compressed(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// The order of the members matters: they are initialised as declared, and `assets_` holds spans
// into the compressed vectors, which are themselves made from the texts above them.
class EmbeddedAssetsTest : public ::testing::Test {
 protected:
  const std::string page_ = "<!doctype html><div id=root></div>";
  const std::string script_ = "console.log('hello')";
  const std::vector<unsigned char> page_bytes_ = compressed(page_);
  const std::vector<unsigned char> script_bytes_ = compressed(script_);
  const std::vector<EmbeddedAsset> assets_{
      {"/index.html", page_.size(), page_bytes_},
      {"/assets/app-1a2b.js", script_.size(), script_bytes_},
  };
};

TEST_F(EmbeddedAssetsTest, OnlyTheTablesOwnKeysAreFound) {
  EXPECT_EQ(find_embedded_asset(assets_, "/"), &assets_[0]);
  EXPECT_EQ(find_embedded_asset(assets_, ""), &assets_[0]);
  EXPECT_EQ(find_embedded_asset(assets_, "/index.html"), &assets_[0]);
  EXPECT_EQ(find_embedded_asset(assets_, "/assets/app-1a2b.js"), &assets_[1]);
  // Near misses that a lookup with path cleaning or case folding might accept: a parent step, a
  // bare folder, a doubled slash, capitals and a missing leading slash.
  for (const char* path : {"/assets/../index.html", "/assets/", "/../../etc/passwd",
                           "/assets//app-1a2b.js", "/INDEX.HTML", "index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_embedded_asset(assets_, path), nullptr);
  }
}

TEST_F(EmbeddedAssetsTest, EntriesDecompressToTheirBytes) {
  EXPECT_EQ(decompress_asset(assets_[0]), page_);
  EXPECT_EQ(decompress_asset(assets_[1]), script_);
}

TEST_F(EmbeddedAssetsTest, ACorruptEntryIsAnErrorNotGarbage) {
  std::vector<unsigned char> broken = page_bytes_;
  // Half a stream leaves the decoder waiting for more input, which must count as a failure and not
  // as a short page.
  broken.resize(broken.size() / 2);
  const EmbeddedAsset truncated{"/index.html", page_.size(), broken};
  const auto bytes = decompress_asset(truncated);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().to_string(), "corrupt embedded asset /index.html");
  // The data is intact here, but the declared size is one byte too small, so the output does not
  // fit its buffer.
  const EmbeddedAsset wrong_size{"/index.html", page_.size() - 1, page_bytes_};
  EXPECT_FALSE(decompress_asset(wrong_size).has_value());
}

TEST_F(EmbeddedAssetsTest, TheBuiltInterfaceHasItsEntryPage) {
  // The table compiled into this build: every entry decompresses.
  const auto table = embedded_web_assets();
  // The test has to stop here if the page is missing, because the pointer is dereferenced further
  // down.
  ASSERT_NE(find_embedded_asset(table, "/"), nullptr);
  for (const auto& asset : table) {
    SCOPED_TRACE(asset.path);
    const auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), asset.size);
  }
  const std::string page = *decompress_asset(*find_embedded_asset(table, "/"));
  EXPECT_NE(page.find("<title>Tavolen</title>"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  // Every file the entry page loads is in the table under the key its
  // relative reference resolves to, so the page can start from the scheme.
  const std::regex reference(R"re((src|href)="\./(assets/[^"]+)")re");
  std::vector<std::string> loaded;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
       it != std::sregex_iterator(); ++it) {
    // The second group is the reference without its "./", so "./assets/a.js" becomes the key
    // "/assets/a.js".
    loaded.push_back("/" + (*it)[2].str());
  }
  // Asking for exactly one script and one stylesheet also keeps the last loop from passing on an
  // empty list, should the pattern stop matching the page. A ".mjs" file would not count as a
  // script here.
  ASSERT_EQ(std::ranges::count_if(loaded, [](const std::string& p) { return p.ends_with(".js"); }),
            1);
  ASSERT_EQ(std::ranges::count_if(loaded, [](const std::string& p) { return p.ends_with(".css"); }),
            1);
  for (const auto& path : loaded) {
    SCOPED_TRACE(path);
    EXPECT_NE(find_embedded_asset(table, path), nullptr);
  }
}

// The worker script must have a JavaScript type, as browsers refuse module scripts served with
// another one; the last path has no extension and gets the fallback.
TEST(MimeTypeTest, ByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/a.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/worker.mjs"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/a.css"), "text/css");
  EXPECT_EQ(mime_type_for("/assets/f.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/assets/f.ttf"), "font/ttf");
  EXPECT_EQ(mime_type_for("/assets/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace tavolen::app
