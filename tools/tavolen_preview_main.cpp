// tavolen-preview: renders a still of an image file as a PNG, for the core's
// file previews. Called as
//
//   tavolen-preview -t -s SIZE -o DIR FILE
//
// it writes DIR/<file name>.png, scaled down to fit SIZE x SIZE pixels, and
// exits 0; a file it cannot decode leaves DIR empty and exits 1. The core
// runs it as a child so that a file that hangs or crashes the decoder only
// ends this process.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, ObjectUnref>;

struct Options {
  int size = 0;
  std::filesystem::path out_dir;
  std::filesystem::path file;
};

bool read_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-t") continue;
    if ((arg == "-s" || arg == "-o") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "-s") {
        options.size = std::atoi(value);
      } else {
        options.out_dir = value;
      }
      continue;
    }
    if (!options.file.empty()) return false;
    options.file = arg;
  }
  return options.size > 0 && !options.out_dir.empty() && !options.file.empty();
}

// Scales down (never up) to fit a square of `size` pixels, keeping the shape.
Pixbuf fitted(Pixbuf image, int size) {
  const int width = gdk_pixbuf_get_width(image.get());
  const int height = gdk_pixbuf_get_height(image.get());
  if (width <= size && height <= size) return image;
  const double scale = static_cast<double>(size) / (width > height ? width : height);
  const int new_width = std::max(1, static_cast<int>(width * scale));
  const int new_height = std::max(1, static_cast<int>(height * scale));
  return Pixbuf(gdk_pixbuf_scale_simple(image.get(), new_width, new_height, GDK_INTERP_BILINEAR));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!read_options(argc, argv, options)) {
    std::fputs("usage: tavolen-preview -t -s SIZE -o DIR FILE\n", stderr);
    return 2;
  }
  GError* error = nullptr;
  Pixbuf image(gdk_pixbuf_new_from_file(options.file.c_str(), &error));
  if (!image) {
    std::fprintf(stderr, "tavolen-preview: %s\n", error ? error->message : "cannot decode");
    if (error) g_error_free(error);
    return 1;
  }
  // The orientation a camera recorded is applied, as a viewer shows it.
  Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(image.get()));
  Pixbuf still = fitted(upright ? std::move(upright) : std::move(image), options.size);
  if (!still) return 1;
  const auto out = options.out_dir / (options.file.filename().string() + ".png");
  if (!gdk_pixbuf_save(still.get(), out.c_str(), "png", &error, nullptr)) {
    std::fprintf(stderr, "tavolen-preview: %s\n", error ? error->message : "cannot write");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}
