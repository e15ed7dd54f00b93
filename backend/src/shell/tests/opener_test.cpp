// What the opener hands to the desktop: a mail address keeps only its subject and body.
#include "shell/opener.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Opener, MailAddressesKeepOnlySubjectAndBody) {
    // Field names are compared percent-decoded and without regard to case, but kept as written:
    // %73ubject stays, while %61ttach, which reads attach, goes. A fragment is cut off, empty
    // pieces between ampersands vanish, and the question mark goes when no field is left. Without
    // a recipient, a remaining subject is still enough to open the address.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"mailto:help@example.org", "mailto:help@example.org"},
        {"mailto:help@example.org?subject=Hi&body=Hello%20there",
         "mailto:help@example.org?subject=Hi&body=Hello%20there"},
        {"MAILTO:a@b?Subject=Hi&BODY=x", "mailto:a@b?Subject=Hi&BODY=x"},
        {"mailto:a@b?attach=/etc/passwd", "mailto:a@b"},
        {"mailto:a@b?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@b?subject=Hi&body=x"},
        {"mailto:a@b?attachment=file:///etc/passwd&subject=Hi", "mailto:a@b?subject=Hi"},
        {"mailto:a@b?%61ttach=/etc/passwd&%73ubject=Hi", "mailto:a@b?%73ubject=Hi"},
        {"mailto:a@b?cc=c@d&bcc=e@f&to=g@h&in-reply-to=x", "mailto:a@b"},
        {"mailto:a@b?subject=Hi#attach=/etc/passwd", "mailto:a@b?subject=Hi"},
        {"mailto:a@b?%zzttach=x&body=y", "mailto:a@b?body=y"},
        {"mailto:a@b?&&subject=Hi&", "mailto:a@b?subject=Hi"},
        {"mailto:?to=a@b&attach=/etc/passwd", std::nullopt},  // nothing left to write to
        {"mailto:?subject=Hi", "mailto:?subject=Hi"},
        {"mailto:", std::nullopt},
        // Other openable addresses go as they are.
        {"https://example.org/a?attach=x#y", "https://example.org/a?attach=x#y"},
        {"tel:+15551234;ext=1", "tel:+15551234;ext=1"},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        // An empty optional means the address is refused, as for file addresses; otherwise the
        // result is the exact text to open.
        EXPECT_EQ(shell::openable_url(url), expected) << url;
        // The yes-or-no check must agree with the rewriting on every row.
        EXPECT_EQ(shell::is_openable_url(url), expected.has_value()) << url;
    }
}

}  // namespace
