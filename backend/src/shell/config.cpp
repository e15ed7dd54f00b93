/*
 * Fills one AppConfig with literal values and hands out a reference to that single copy. It is
 * built on the first call of app_config() and stays constant afterwards, which lets callers keep a
 * pointer to it.
 */
#include "shell/config.h"

namespace shell {

namespace {

AppConfig make_config() {
    AppConfig c;
    c.identity.product_name = "Veltrane";
    c.identity.version = "0.3.0";
    c.identity.identifier = "com.veltrane.app";
    c.identity.executable = "veltrane";
    c.identity.tag_line = "Inspect Before You Clean";
    c.identity.description = "Inspect before you clean \u2014 safely reclaim Mac storage";

    c.window.label = "main";
    // Joined from two identity fields, so those must be assigned first: the title becomes
    // "Veltrane — Inspect Before You Clean".
    c.window.title = c.identity.product_name + " \u2014 " + c.identity.tag_line;
    c.window.start_page = "index.html";
    c.window.width = 1280;
    c.window.height = 860;
    c.window.min_width = 800;
    c.window.min_height = 600;

    c.status_item.id = "main";
    c.status_item.icon_path = "icons/icon.png";
    c.status_item.icon_as_template = true;

    c.updater.endpoints = {"https://updates.veltrane.app/update/{{target}}/{{arch}}/{{current_version}}"};
    c.updater.pubkey = "";
    return c;
}

}  // namespace

const AppConfig& app_config() {
    static const AppConfig config = make_config();
    return config;
}

}  // namespace shell
