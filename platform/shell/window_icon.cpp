// The window's icon, decoded from the images embedded in the executable, so that the window has
// its icon whether or not the desktop entry and icons are installed.

#include <cstdio>
#include <string>

#include "platform/shell/assets/asset_table.hpp"
#include "platform/shell/shell.hpp"

namespace velk::shell::embedded {
std::span<const EmbeddedAsset> icon_assets();
}  // namespace velk::shell::embedded

namespace velk::shell {

GdkPixbuf* decode_icon(std::span<const EmbeddedAsset> table, int size) {
  char path[64];
  std::snprintf(path, sizeof path, "/%dx%d/apps/%s.png", size, size, kAppIdentifier);
  const EmbeddedAsset* asset = find_asset(table, path);
  if (asset == nullptr) return nullptr;
  auto bytes = decompress_asset(*asset);
  if (!bytes) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr) != FALSE;
  if (gdk_pixbuf_loader_close(loader, nullptr) != FALSE && written) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr &&
        (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size)) {
      pixbuf = nullptr;
    }
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

GList* window_icon_list() {
  GList* icons = nullptr;
  for (int size : kWindowIconSizes) {
    if (GdkPixbuf* pixbuf = decode_icon(embedded::icon_assets(), size)) icons = g_list_append(icons, pixbuf);
  }
  return icons;
}

}  // namespace velk::shell
