#include "shell/window_actions.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace foldmatch::test {

namespace {

std::vector<std::string> const PATHS{"/data/a b.txt", "/data/ü"};

// Reads one format of the display's clipboard back, running the main loop until it arrives. The read
// is asynchronous to the end: a local clipboard writes its content through a pipe from the main loop.
std::string readClipboard(GdkClipboard* clipboard, char const* mimeType)
{
    struct Read {
        GOutputStream* sink = g_memory_output_stream_new_resizable();
        bool done = false;
    } read;
    char const* types[] = {mimeType, nullptr};
    gdk_clipboard_read_async(clipboard, types, G_PRIORITY_DEFAULT, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Read*>(data);
        GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
        if (!stream) {
            r->done = true;
            return;
        }
        g_output_stream_splice_async(r->sink, stream,
            GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET), G_PRIORITY_DEFAULT,
            nullptr, +[](GObject* sink, GAsyncResult* spliced, gpointer data) {
                g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), spliced, nullptr);
                static_cast<Read*>(data)->done = true;
            }, r);
        g_object_unref(stream);
    }, &read);
    while (!read.done)
        g_main_context_iteration(nullptr, TRUE);
    auto* memory = G_MEMORY_OUTPUT_STREAM(read.sink);
    std::string bytes(static_cast<char const*>(g_memory_output_stream_get_data(memory)), g_memory_output_stream_get_data_size(memory));
    g_object_unref(read.sink);
    return bytes;
}

// Another program pasting: `xclip -selection clipboard -t TARGET -o`, run while the main loop serves the
// clipboard from this process. Its output, or nothing when it failed. A main loop that blocks while
// serving leaves this waiting for good (the test's time limit ends it).
std::optional<std::string> pastedElsewhere(char const* target)
{
    GError* error = nullptr;
    GSubprocess* xclip = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "xclip", "-selection", "clipboard", "-t", target, "-o",
        nullptr);
    if (!xclip) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    struct Paste {
        GBytes* out = nullptr;
        bool ran = false;
        bool done = false;
    } paste;
    g_subprocess_communicate_async(xclip, nullptr, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Paste*>(data);
        p->ran = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &p->out, nullptr, nullptr);
        p->done = true;
    }, &paste);
    while (!paste.done)
        g_main_context_iteration(nullptr, TRUE);
    std::optional<std::string> out;
    if (paste.ran && g_subprocess_get_successful(xclip) && paste.out) {
        gsize size = 0;
        auto const* bytes = static_cast<char const*>(g_bytes_get_data(paste.out, &size));
        out.emplace(bytes, size);
    }
    if (paste.out)
        g_bytes_unref(paste.out);
    g_object_unref(xclip);
    return out;
}

bool canPasteElsewhere()
{
    char* xclip = g_find_program_in_path("xclip");
    g_free(xclip);
    return xclip != nullptr;
}

// A text well above the X request size (256 KiB), so that other programs receive it incrementally.
std::string largeReport(bool ascii)
{
    std::string text = "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n";
    for (int i = 0; i < 40000; ++i)
        text += "only left\tdocs/" + std::string(ascii ? "u" : "ü") + "ber-" + std::to_string(i) + ".txt\t0\t2023-11-14 22:13:20\t\t\n";
    return text;
}

}

TEST(WindowClipboard, TextsOfEachFormat)
{
    shell::FileClipboardTexts cut = shell::fileClipboardTexts(PATHS, true);
    EXPECT_EQ(cut.gnomeCopiedFiles, "cut\nfile:///data/a%20b.txt\nfile:///data/%C3%BC");
    EXPECT_EQ(cut.uriList, "file:///data/a%20b.txt\r\nfile:///data/%C3%BC\r\n");
    EXPECT_EQ(cut.kdeCutSelection, "1");
    EXPECT_EQ(cut.plainText, "/data/a b.txt\n/data/ü");
    shell::FileClipboardTexts copy = shell::fileClipboardTexts(PATHS, false);
    EXPECT_EQ(copy.gnomeCopiedFiles.substr(0, 5), "copy\n");
    EXPECT_EQ(copy.kdeCutSelection, "0");
}

// Needs a display: registered to run under a virtual one as well.
TEST(WindowClipboard, OffersEveryFormatFileManagersPaste)
{
    if (!gtk_init_check())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(shell::setWindowFileClipboard(nullptr, PATHS, true).ok());
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    shell::FileClipboardTexts expected = shell::fileClipboardTexts(PATHS, true);
    struct Case {
        char const* mimeType;
        std::string bytes;
    };
    Case const cases[] = {
        {"x-special/gnome-copied-files", expected.gnomeCopiedFiles},
        {"text/uri-list", expected.uriList},
        {"application/x-kde-cutselection", expected.kdeCutSelection},
        {"text/plain;charset=utf-8", expected.plainText},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mimeType);
        EXPECT_EQ(readClipboard(clipboard, c.mimeType), c.bytes);
    }
}

// The fault this guards against: a large text on the clipboard, pasted by another program, left the
// main loop blocked inside GTK, the window frozen and the paste empty.
TEST(WindowClipboard, AnotherProgramPastesALargeTextWhileTheMainLoopGoesOn)
{
    if (!gtk_init_check())
        GTEST_SKIP() << "no display";
    if (!canPasteElsewhere())
        GTEST_SKIP() << "xclip is not installed";
    struct Case {
        char const* target;
        std::string text;
    };
    // "text/plain" is in the locale's character set: plain ASCII reads the same in any of them.
    Case const cases[] = {
        {"UTF8_STRING", largeReport(false)},
        {"text/plain;charset=utf-8", largeReport(false)},
        {"text/plain", largeReport(true)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(shell::setWindowTextClipboard(nullptr, c.text).ok());
        EXPECT_EQ(pastedElsewhere(c.target), c.text);
        // The program's own text fields still read it, as a string.
        EXPECT_EQ(readClipboard(gdk_display_get_clipboard(gdk_display_get_default()), "text/plain;charset=utf-8"), c.text);
    }
}

TEST(WindowClipboard, AnotherProgramPastesALongFileListInEveryFormat)
{
    if (!gtk_init_check())
        GTEST_SKIP() << "no display";
    if (!canPasteElsewhere())
        GTEST_SKIP() << "xclip is not installed";
    std::vector<std::string> paths;
    for (int i = 0; i < 6000; ++i)
        paths.push_back("/data/projects/foldmatch/some/deeper/folder/file number " + std::to_string(i) + ".txt");
    ASSERT_TRUE(shell::setWindowFileClipboard(nullptr, paths, false).ok());
    shell::FileClipboardTexts expected = shell::fileClipboardTexts(paths, false);
    ASSERT_GT(expected.plainText.size(), 256u * 1024u);
    struct Case {
        char const* target;
        std::string bytes;
    };
    Case const cases[] = {
        {"x-special/gnome-copied-files", expected.gnomeCopiedFiles},
        {"text/uri-list", expected.uriList},
        {"UTF8_STRING", expected.plainText},
        {"text/plain", expected.plainText},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(pastedElsewhere(c.target), c.bytes);
    }
}

}
