// tavolen-preview: renders a still of an image file as a PNG, for the core's
// file previews. Called as
//
//   tavolen-preview -t -s SIZE -o DIR FILE
//
// it writes DIR/<file name>.png, scaled down to fit SIZE x SIZE pixels, and
// exits 0; a file it cannot decode leaves DIR empty and exits 1. Images are
// decoded by gdk-pixbuf (with Debian's WebP and HEIF loaders); a file that
// begins with "%PDF" (an Illustrator file saved with PDF content, say)
// shows its first page, rendered by poppler. The core runs it as a child so
// that a file that hangs or crashes the decoder only ends this process.

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

bool starts_like_pdf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  return in.read(head, sizeof head) && std::string_view(head, sizeof head) == "%PDF";
}

void report(const char* what, GError* error) {
  std::fprintf(stderr, "tavolen-preview: %s\n", error ? error->message : what);
  if (error) g_error_free(error);
}

// The first page, scaled down (never up) to fit a square of `size` pixels on
// a white ground, written as a PNG.
int render_first_pdf_page(const Options& options, const std::filesystem::path& out) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(options.file).c_str(), nullptr, &error);
  if (!uri) {
    report("cannot name the file", error);
    return 1;
  }
  std::unique_ptr<PopplerDocument, ObjectUnref> document(
      poppler_document_new_from_file(uri, nullptr, &error));
  g_free(uri);
  if (!document) {
    report("cannot read the document", error);
    return 1;
  }
  std::unique_ptr<PopplerPage, ObjectUnref> page(poppler_document_get_page(document.get(), 0));
  if (!page) {
    report("the document has no page", nullptr);
    return 1;
  }
  double width = 0, height = 0;
  poppler_page_get_size(page.get(), &width, &height);
  if (width <= 0 || height <= 0) {
    report("the page has no size", nullptr);
    return 1;
  }
  const double scale = std::min(1.0, options.size / std::max(width, height));
  const int pixels_wide = std::max(1, static_cast<int>(width * scale));
  const int pixels_high = std::max(1, static_cast<int>(height * scale));
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels_wide, pixels_high);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  poppler_page_render(page.get(), cr);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, out.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!written) {
    report("cannot write", nullptr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!read_options(argc, argv, options)) {
    std::fputs("usage: tavolen-preview -t -s SIZE -o DIR FILE\n", stderr);
    return 2;
  }
  const auto out = options.out_dir / (options.file.filename().string() + ".png");
  if (starts_like_pdf(options.file)) return render_first_pdf_page(options, out);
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
  if (!gdk_pixbuf_save(still.get(), out.c_str(), "png", &error, nullptr)) {
    std::fprintf(stderr, "tavolen-preview: %s\n", error ? error->message : "cannot write");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}
