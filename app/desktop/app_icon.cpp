/*
 * Draws the application's icon in memory with cairo, turns it into a pixbuf, and can save a pixbuf
 * as a PNG file in a given directory.
 */
#include "app/desktop/app_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <sys/stat.h>

namespace tavolen::app::desktop {

GdkPixbuf* make_app_icon() {
  constexpr int kSize = 32;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  // A rounded tile in the accent colour with a white "T".
  const double radius = 7;
  // The arcs run clockwise from the top right corner. Cairo joins each arc to the end of the one
  // before with a straight line, which gives the tile its sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, kSize - radius, radius, radius, -G_PI / 2, 0);
  cairo_arc(cr, kSize - radius, kSize - radius, radius, 0, G_PI / 2);
  cairo_arc(cr, radius, kSize - radius, radius, G_PI / 2, G_PI);
  cairo_arc(cr, radius, radius, radius, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.71, 0.34, 0.17);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 8, 7, 16, 4);
  cairo_rectangle(cr, 14, 7, 4, 18);
  cairo_fill(cr);
  cairo_destroy(cr);
  // The pixbuf gets its own copy of the pixels, so the surface can be released right after.
  GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
  cairo_surface_destroy(surface);
  return icon;
}

std::optional<std::filesystem::path> write_tray_icon(GdkPixbuf* icon,
                                                     const std::filesystem::path& dir) {
  if (icon == nullptr) return std::nullopt;
  ::mkdir(dir.c_str(), 0700);
  auto file = dir / "tavolen.png";
  // The result of mkdir is not looked at: an existing directory is fine, and one that could not be
  // made shows up here as a failed save.
  if (!gdk_pixbuf_save(icon, file.c_str(), "png", nullptr, nullptr)) return std::nullopt;
  return file;
}

}  // namespace tavolen::app::desktop
