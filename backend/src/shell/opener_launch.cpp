// Hands the openable form of a URL to the desktop: GIO's default handler for the URI, else
// xdg-open started with an argument vector (no shell), without waiting for it.
#include <gio/gio.h>

#include "shell/opener.h"

namespace shell {

bool open_url(const std::string& url) {
    const auto openable = openable_url(url);
    if (!openable) return false;
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(openable->c_str(), nullptr, &error)) return true;
    g_clear_error(&error);
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(openable->c_str()), nullptr};
    gboolean started = g_spawn_async(
        nullptr, argv, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, nullptr, &error);
    g_clear_error(&error);
    return started;
}

}  // namespace shell
