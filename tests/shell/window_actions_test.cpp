#include "shell/window_actions.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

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

}
