/*
 * Checks the fixed application settings and the building of the application context on a thread of
 * its own. build_context_on_thread hands a file table to a builder and answers with a variant: the
 * context the builder returned, or a ContextFailure with a readable report when it threw. The
 * thread's stack and name are measured inside the builder, the one place where that thread is the
 * current one.
 */
#include "shell/context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace {

TEST(Config, WindowAndIdentity) {
    const auto& c = shell::app_config();
    EXPECT_EQ(c.identity.product_name, "Veltrane");
    EXPECT_EQ(c.identity.version, "0.3.0");
    EXPECT_EQ(c.identity.identifier, "com.veltrane.app");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Veltrane \u2014 " + c.identity.tag_line);
    // The phrase is expected at the description's length less its own, that is, at the very end.
    EXPECT_EQ(c.identity.description.find(" \u2014 safely reclaim Mac storage"),
              c.identity.description.size() - std::string(" \u2014 safely reclaim Mac storage").size());
    EXPECT_EQ(c.window.start_page, "index.html");
    EXPECT_EQ(c.window.width, 1280);
    EXPECT_EQ(c.window.height, 860);
    EXPECT_EQ(c.window.min_width, 800);
    EXPECT_EQ(c.window.min_height, 600);
    EXPECT_EQ(c.status_item.id, "main");
    EXPECT_EQ(c.status_item.icon_path, "icons/icon.png");
}

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    std::string name;
    auto result = shell::build_context_on_thread(shell::embedded_files(), [&](shell::FileTable files) {
        pthread_attr_t attr;
        // Fills `attr` with the running thread's real values; it may allocate, hence the destroy
        // below.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        // Linux limits a thread name to 15 characters and a closing null, so 32 bytes are enough.
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        return shell::build_app_context(files);
    });
    ASSERT_TRUE(std::holds_alternative<shell::AppContext>(result));
    EXPECT_GE(stack, shell::kContextStackBytes);
    EXPECT_EQ(name, shell::kContextThreadName);
    const auto& context = std::get<shell::AppContext>(result);
    // Compares addresses: the context points at the shared settings.
    EXPECT_EQ(context.config, &shell::app_config());
    EXPECT_EQ(context.embedded_files.size(), shell::embedded_files().size());
    EXPECT_FALSE(context.window_icon.empty());
    EXPECT_FALSE(context.status_item_icon.empty());
}

TEST(ContextThread, AFailingBuilderIsReportedNotThrown) {
    // The return type is written out because a body that only throws would be taken to return
    // void.
    auto result = shell::build_context_on_thread(
        {}, [](shell::FileTable) -> shell::AppContext { throw std::runtime_error("icon data damaged"); });
    ASSERT_TRUE(std::holds_alternative<shell::ContextFailure>(result));
    EXPECT_EQ(std::get<shell::ContextFailure>(result).report,
              "thread 'gen-app-context' failed: icon data damaged\n"
              "the generated application context failed during creation");
}

}  // namespace
