/*
 * Takes clipboard content through the steps that turn it into plain text, from the small HTML
 * helpers up to whole reads and polls. The first tests hand strings straight to the helpers. The
 * later ones load a MemoryClipboard and compare the JSON of a read, or the text that a poll
 * captures, with an expected value. Every case loads a clipboard of its own, so no target or
 * sequence number carries over to the next.
 */
#include "desktop/clipboard.h"
#include "platform/clipboard.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

struct FlattenCase {
    const char* name;
    const char* fragment;
    const char* plain;
    // No value means that the fragment is not flattened at all, which differs from an empty
    // result.
    std::optional<std::string> flattened;
};

TEST(ClipboardRead, html_lists_flatten_only_when_the_visible_text_matches)
{
    // Blanks do not count when the two texts are compared: "Uno Dos" still matches items on
    // separate lines. A bullet does count, so "• Uno" is refused. Numbers run on from the start
    // attribute, 3 giving "3." and "4.", and an unreadable start falls back to 1. Each nested
    // level is indented by four spaces.
    const FlattenCase cases[] = {
        { "unordered", "<ul><li>Uno</li><li>Dos</li></ul>", "Uno\nDos", "- Uno\n- Dos" },
        { "ordered from 3", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "a\nb", "3. a\n4. b" },
        { "ordered from 0", "<ol start=\"0\"><li>a</li></ol>", "a", "0. a" },
        { "start not a number", "<ol start=\"x\"><li>a</li></ol>", "a", "1. a" },
        { "start inside a longer name", "<OL data-START=\"+7\"><li>a</li></OL>", "a", "7. a" },
        { "nested", "<ul><li>A<ul><li>B</li></ul></li><li>C</li></ul>", "A\nB\nC", "- A\n    - B\n- C" },
        { "plain text with its own bullets", "<ul><li>Uno</li><li>Dos</li></ul>", "• Uno\n• Dos", std::nullopt },
        { "paragraphs, no list", "<p>Uno</p><p>Dos</p>", "Uno\nDos", std::nullopt },
        { "li outside a list", "<li>Uno</li>", "Uno", std::nullopt },
        { "unterminated tag", "<ul><li>Uno</li></ul><span", "Uno", std::nullopt },
        { "blank runs between tags", "<ul>\n  <li>Uno</li>\n  <li>Dos</li>\n</ul>", "Uno Dos", "- Uno\n- Dos" },
        { "three blank lines become one", "<ul><li>Uno\n\n\n\nmás</li></ul>", "Uno más", "- Uno\n\nmás" },
        { "line breaks add no blank lines", "<ul><li>Uno</li></ul><br><br><p><ul><li>Dos</li></ul>", "Uno\nDos", "- Uno\n- Dos" },
        { "entities inside items", "<ul><li>AT&amp;T &lt;b&gt;</li></ul>", "AT&T <b>", "- AT&T <b>" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(flatten_html_fragment(entry.fragment, entry.plain), entry.flattened);
    }
}

TEST(ClipboardRead, entities_decode_the_named_few_and_scalar_numbers)
{
    // 55296 is 0xD800, the first surrogate, and 1114112 is 0x110000, one past the last code point.
    // Neither is a scalar value, so the text stays as written. Decoding is a single pass:
    // "&amp;lt;" ends as "&lt;", where a second pass would make it "<".
    const std::pair<const char*, const char*> cases[] = {
        { "&AMP;", "&" },
        { "&#65;", "A" },
        { "&#+65;", "A" },
        { "&#x41;", "&#x41;" },
        { "&#55296;", "&#55296;" },
        { "&#1114112;", "&#1114112;" },
        { "AT&T", "AT&T" },
        { "&amp;lt;", "&lt;" },
        { "&Quot;&apos;&#39;&nbsp;", "\"''\u00A0" },
        { "&unknown;", "&unknown;" },
        // The name may be at most ten bytes long.
        { "&abcdefghijk;", "&abcdefghijk;" },
        { "&#128512;", "\U0001F600" },
    };
    for (const auto& [run, decoded] : cases) {
        SCOPED_TRACE(run);
        EXPECT_EQ(decode_entities(run), decoded);
    }
}

TEST(ClipboardRead, fragment_cut_tag_names_and_line_breaks)
{
    EXPECT_EQ(cut_html_fragment("Version:0.9\r\n<html><!--StartFragment--><b>x</b><!--EndFragment--></html>"), "<b>x</b>");
    // With no markers the cut starts at the first "<", which drops the header lines.
    EXPECT_EQ(cut_html_fragment("Version:0.9\r\nStartHTML:1\r\n<html><b>x</b></html>"), "<html><b>x</b></html>");
    // An end marker ahead of the start marker encloses nothing, so the text comes back whole.
    EXPECT_EQ(cut_html_fragment("<!--EndFragment--><!--StartFragment-->"), "<!--EndFragment--><!--StartFragment-->");
    EXPECT_EQ(cut_html_fragment("sin etiquetas"), "sin etiquetas");

    // The slash is dropped and the case lowered, so a closing tag gets the same name as its
    // opening one.
    EXPECT_EQ(tag_name("/LI class=\"x\""), "li");
    EXPECT_EQ(tag_name("br/"), "br");
    EXPECT_EQ(tag_name("!--StartFragment--"), "");

    std::string buffer;
    // An empty buffer gets its newline too. After that the call changes nothing when a newline
    // already ends the text, and trailing blanks are replaced by the newline instead of being kept
    // before it.
    ensure_line_break(buffer);
    EXPECT_EQ(buffer, "\n");
    buffer = "uno \t";
    ensure_line_break(buffer);
    EXPECT_EQ(buffer, "uno\n");
    ensure_line_break(buffer);
    EXPECT_EQ(buffer, "uno\n");

    // The no-break space and the ideographic space go as well, though each takes several bytes in
    // UTF-8.
    EXPECT_EQ(strip_whitespace("a \u00A0b\n\u3000c"), "abc");
}

// The slots are, in order, text, HTML and image; only the first is filled here.
platform::ClipboardContent text_content(std::string text)
{
    return { std::move(text), std::nullopt, std::nullopt };
}

struct ReadCase {
    const char* name;
    platform::ClipboardContent content;
    // Limits the text in bytes. HTML may be eight times as long before it is ignored.
    uint64_t max_bytes;
    base::Json expected;
};

TEST(ClipboardRead, the_clipboard_is_classified_before_its_text_is_taken)
{
    // Takes the content by value, so each case adds its target to a copy of its own.
    auto with = [](platform::ClipboardContent content, std::string target, std::string bytes) {
        content.others[std::move(target)] = std::move(bytes);
        return content;
    };
    std::string limit_text(1048576, 'a');
    // "ñandúñandú" has 10 characters but 14 bytes, so a limit of 11 refuses it. The last fragment
    // has 37 bytes against 8 × 3 = 24; without its comment it would have 21 and fit. A URI list
    // makes the content a file only when it names file: addresses, so a copied web link stays
    // text.
    const ReadCase cases[] = {
        { "text", text_content("  hola\n"), 1048576, { { "kind", "text" }, { "text", "  hola\n" } } },
        { "blank text", text_content(" \n\t"), 1048576, { { "kind", "empty" } } },
        { "nothing", {}, 1048576, { { "kind", "empty" } } },
        { "an image alone", { std::nullopt, std::nullopt, std::string("png") }, 1048576, { { "kind", "empty" } } },
        { "a password manager's copy", with(text_content("pw"), "x-kde-passwordManagerHint", "secret"), 1048576, { { "kind", "secret" } } },
        { "the other desktop's marker", with(text_content("pw"), "ExcludeClipboardContentFromMonitorProcessing", std::string(4, '\0')),
            1048576, { { "kind", "secret" } } },
        { "copied files", with(text_content("/home/a/b.txt"), "text/uri-list", "file:///home/a/b.txt\r\n"), 1048576,
            { { "kind", "file" } } },
        { "a file manager's copy", with(text_content("b.txt"), "x-special/gnome-copied-files", "copy\nfile:///b.txt"), 1048576,
            { { "kind", "file" } } },
        { "a copied link", with(text_content("https://example.org/"), "text/uri-list", "https://example.org/\r\n"), 1048576,
            { { "kind", "text" }, { "text", "https://example.org/" } } },
        { "exactly the limit", text_content(limit_text), 1048576, { { "kind", "text" }, { "text", limit_text } } },
        { "one byte over", text_content(limit_text + "a"), 1048576, { { "kind", "too-large" } } },
        { "fewer characters than bytes", text_content("ñandúñandú"), 11, { { "kind", "too-large" } } },
        { "a list copied from a page", { "Uno\nDos", "<meta charset=utf-8><ul><li>Uno</li><li>Dos</li></ul>", std::nullopt }, 1048576,
            { { "kind", "text" }, { "text", "- Uno\n- Dos" } } },
        { "HTML beyond eight times the limit keeps the plain text", { "Uno", "<ul><li>Uno</li></ul><!-- relleno -->", std::nullopt }, 3,
            { { "kind", "text" }, { "text", "Uno" } } },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        platform::MemoryClipboard clipboard;
        clipboard.set_content(entry.content);
        EXPECT_EQ(to_json(read_clipboard_content(clipboard, entry.max_bytes)), entry.expected);
    }
}

TEST(ClipboardRead, the_watcher_captures_only_new_qualifying_text)
{
    struct PollCase {
        const char* name;
        platform::ClipboardContent content;
        std::optional<std::string> captured;
    };
    auto marked = [](std::string marker) {
        platform::ClipboardContent content { std::string("secreto"), std::nullopt, std::nullopt };
        content.others[std::move(marker)] = "secret";
        return content;
    };
    platform::ClipboardContent files { std::string("b.txt"), std::nullopt, std::nullopt };
    files.others["text/uri-list"] = "file:///b.txt";
    // The limit itself is still captured. One byte more drops the text whole instead of cutting
    // it.
    const PollCase cases[] = {
        { "text with its blanks", text_content("  hola "), "  hola " },
        { "only blanks", text_content(" \t\r\n"), std::nullopt },
        { "exactly the capture limit", text_content(std::string(CAPTURE_MAX_BYTES, 'a')), std::string(CAPTURE_MAX_BYTES, 'a') },
        { "one byte more", text_content(std::string(CAPTURE_MAX_BYTES + 1, 'a')), std::nullopt },
        { "files with a text form", files, std::nullopt },
        { "a password manager's copy", marked("x-kde-passwordManagerHint"), std::nullopt },
        { "the other marker", marked("Clipboard Viewer Ignore"), std::nullopt },
        { "an image without text", { std::nullopt, std::nullopt, std::string("png") }, std::nullopt },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        platform::MemoryClipboard clipboard;
        clipboard.set_content(entry.content);
        // Zero differs from the clipboard's number once content is set, so the first poll does
        // look.
        uint64_t last = 0;
        EXPECT_EQ(poll_clipboard_text(clipboard, last), entry.captured);
        // The number moves on even when nothing was captured; otherwise refused content would be
        // examined again at each poll.
        EXPECT_EQ(last, clipboard.sequence_number());
        // The same content is not looked at twice.
        EXPECT_EQ(poll_clipboard_text(clipboard, last), std::nullopt);
    }
}

TEST(ClipboardRead, a_concealed_write_carries_the_markers_and_is_never_captured_nor_read)
{
    platform::MemoryClipboard clipboard;
    ASSERT_TRUE(clipboard_write_concealed(clipboard, "token 🔑"));
    auto targets = clipboard.targets();
    ASSERT_TRUE(targets);
    // Going through the shared list means that a marker added there is checked here as well.
    for (const auto& marker : platform::concealed_markers())
        EXPECT_NE(std::find(targets->begin(), targets->end(), marker), targets->end()) << marker;
    EXPECT_EQ(clipboard.read_target("x-kde-passwordManagerHint").value(), "secret");
    // A plain read still yields the text, so it can be pasted; polling and classifying are what
    // refuse it.
    EXPECT_EQ(clipboard.read_text().value(), "token 🔑");
    uint64_t last = 0;
    EXPECT_EQ(poll_clipboard_text(clipboard, last), std::nullopt);
    // The outer parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(to_json(read_clipboard_content(clipboard, 1048576)), (base::Json { { "kind", "secret" } }));
}

} // namespace
} // namespace desktop
